// The state behind the inline Deref of vmem/Deref.h, and the out-of-line
// routines it calls on its rare paths. Not part of the contract: a caller
// names nothing in VirtMem::detail, and the manager may change all of it.
// It is installed only because Deref is inline, as an arena's fast path
// lives in its header over private members.
//
// Invariants between the manager's calls (vmem/PagingState.h names the rest):
//  - Hot::Slots[P mod SlotCount].Frame is the frame that holds page P, or nil
//    when P is not resident.
//  - Hot::UseClock <= Hot::ClockLimit: the tick past the limit resets every
//    unstayed stamp and the clock. While a reference string is recorded the
//    limit is held below every clock value, and the real one
//    (ClockLimitInForce, vmem/RefHooks.h) bounds the clock.
//  - Hot::Copies.Stamps[Hot::Copies.PositionOfSlot[P mod SlotCount]] is the
//    LastUse of resident page P's frame (the victim index's copy).
//
// PageFrame, 21 bytes:            PageSlot, 7 bytes:
//   0  Dirty      u8                0  Frame   far PageFrame*
//   1  LastUse    i32               4  Owned   u8
//   5  StayCount  i16               5  PageNo  i16
//   7  Memory     far u8*
//  11  Next       far PageFrame*
//  15  EmsPage    i16  (-1: conventional)
//  17  EmsOffset  u16  (0 or 8192)
//  19  PageNo     i16
#pragma once

#include "pc/FarPtr.h"
#include "vmem/VirtMem.h"

#include <cstdint>

namespace VirtMem::detail {

inline constexpr int32_t StayedStamp = 0x7FFFFFFF;       // LastUse of a stayed frame
inline constexpr int32_t DirtyBonus = 512;               // dirty frames are stamped ahead
inline constexpr int32_t InitialClockLimit = 0x7FFFFDFD; // StayedStamp - 514
inline constexpr int16_t NoEmsPage = -1;                 // EmsPage of a conventional frame

#pragma pack(push, 1)
struct PageFrame {
  uint8_t Dirty;              // bytes may differ from the page's record
  int32_t LastUse;            // use stamp; StayedStamp while stayed
  int16_t StayCount;          // stays not yet undone
  pc::FarBytes Memory;        // the frame's 8192 bytes
  pc::FarPtr<PageFrame> Next; // next frame in the list; nil at the end
  int16_t EmsPage;            // NoEmsPage for a conventional frame, else the EMS logical page
  uint16_t EmsOffset;         // which half of the EMS page: 0 or 8192
  int16_t PageNo;             // the page the frame holds
};
struct PageSlot {
  pc::FarPtr<PageFrame> Frame; // the frame holding the page; nil when not resident
  uint8_t Owned;               // the slot describes a page that exists
  int16_t PageNo;              // the page the slot describes
};
#pragma pack(pop)
static_assert(sizeof(PageFrame) == 21);
static_assert(sizeof(PageSlot) == 7);

// A frame of conventional heap; the others are halves of EMS pages.
inline bool IsConventional(const PageFrame& Frame) {
  return Frame.EmsPage == NoEmsPage;
}
// A stayed frame is pinned: it is never given up until its last UnStay.
inline bool IsStayed(const PageFrame& Frame) {
  return Frame.LastUse == StayedStamp;
}

// The victim index's copy of each frame's stamp, by list position, and the
// list position of each resident page's frame, by slot (vmem/VictimIndex.h).
struct StampCopies {
  int32_t Stamps[SlotCount];
  uint16_t PositionOfSlot[SlotCount];
};

// The use whose tick passed ClockLimit, for ClockPassed.
struct PassingUse {
  uint16_t Page;
  AccessMode Mode;
};

// Everything the hot path reads or writes, in one type. Its members are
// static, each its own object, so that the compiler reaches each by its own
// address as it would a global, and the hot path needs no base register.
struct Hot {
  static PageSlot Slots[SlotCount];
  static int32_t UseClock;   // the use clock, one tick per access
  static int32_t ClockLimit; // the tick past it resets the stamps
  static bool PoolDrawn;     // a trace draws the frame pool
  static StampCopies Copies;
  static PassingUse Passing; // only on the rare branch
};

// The rare paths, out of line.
void ResetStamps();
// The tick of a Deref past ClockLimit, of the use in Hot::Passing: resets
// the stamps when the clock is past the real limit (vmem/RefHooks.h) and
// records the use while a reference string is recorded; the clock after it.
int32_t ClockPassed();
// The same for a tick of Possess or UnStay, which records no use.
void TickPassed();
void SwapIn(int16_t Page);
// Frame is the descriptor that FramePtr points at, already resolved.
void DerefEms(pc::FarPtr<PageFrame> FramePtr, PageFrame* Frame);
// The trace's marks of a stay, after the count is raised, and of the first
// write to a clean page, after its flag is set (vmem/TraceHooks.cpp).
void TraceStay(const PageFrame& Frame);
void TraceDirty(const PageFrame& Frame);

} // namespace VirtMem::detail
