// The paging's state and its routines, for the manager's own files: the frame
// list, the highest page, the work files, the page buffer and the counts, with
// the hot path's state of vmem/detail/DerefState.h under its own names.
//
// Invariants between operations, each named below and asserted in the debug
// builds where it must hold:
//  - A frame is stayed exactly when IsStayed; a stayed frame is conventional
//    (IsConventional) and has StayCount >= 1 (StayHolds).
//  - Every slot whose Frame is set points to a frame whose PageNo is that page
//    (SlotHolds), and every frame is its page's slot's frame.
//  - PageBuf holds 8192 zero bytes (PageBufIsClear).
//  - Stamp rules: a stayed frame carries StayedStamp and nothing else does;
//    an unstayed frame's stamp lies in 0 .. ClockLimit + DirtyBonus, below
//    StayedStamp, because the clock restarts before it can pass ClockLimit.
#pragma once

#include "pc/Files.h"
#include "vmem/PoolStats.h"
#include "vmem/VirtMem.h"
#include "vmem/detail/DerefState.h"

#include <cstdint>

namespace VirtMem {

// The hot path's layouts, constants and rare paths, named as the manager's own.
using detail::DirtyBonus;
using detail::InitialClockLimit;
using detail::IsConventional;
using detail::IsStayed;
using detail::NoEmsPage;
using detail::PageFrame;
using detail::PageSlot;
using detail::ResetStamps;
using detail::StampCopies;
using detail::StayedStamp;
using detail::SwapIn;
// The hot path's state, by the names the manager's files use.
inline PageSlot (&Slots)[SlotCount] = detail::Hot::Slots;
inline int32_t& UseClock = detail::Hot::UseClock;
inline int32_t& ClockLimit = detail::Hot::ClockLimit;
inline bool& PoolDrawn = detail::Hot::PoolDrawn;
inline StampCopies& Copies = detail::Hot::Copies;

// Heap bytes of one descriptor: 21 rounded up to the heap's 8-byte unit.
inline constexpr uint32_t FrameCost = 24;
// The pool never holds more frames than there are slots.
inline constexpr uint16_t MaxFrames = SlotCount;

extern pc::FarPtr<PageFrame> Frames; // head of the frame list
extern int16_t HighPage;             // highest page in existence
extern pc::File SwapFile;            // "VIRTUAL.MEM", 8192-byte records
extern pc::File SlotFile;            // "PAGETAB.MEM", 7-byte records
extern uint8_t PageBuf[PageSize];    // zero between operations
extern bool GrowthBeeped;            // the first growth of this run has sounded
extern PagingCounts Counts;          // the paging since start-up

// One clock tick; past ClockLimit every unstayed stamp and the clock restart at 0.
inline void Tick() {
  if (++UseClock > ClockLimit) [[unlikely]]
    detail::TickPassed();
}

// The invariants as checks. The release builds compile their assertions away.
inline bool StayHolds(const PageFrame& Frame) {
  return !IsStayed(Frame) || (IsConventional(Frame) && Frame.StayCount >= 1);
}
inline bool SlotHolds(uint16_t Page) {
  const pc::FarPtr<PageFrame> Frame = Slots[Page % SlotCount].Frame;
  return Frame.IsNil() || Frame->PageNo == int16_t(Page);
}
bool PageBufIsClear();

// The sizing of the frame pool from the free heap and the EMS pages.
struct PoolSize {
  uint16_t EmsUsed;      // EMS pages that give frames (at most the pages free)
  uint16_t Frames;       // n
  uint16_t Conventional; // c = n - 2 * EmsUsed
  int32_t SystemMem;     // r = free heap - 8192 * c
  bool Ok;               // false: not even one conventional frame
};
PoolSize SizePool(int32_t FreeHeap, uint16_t EmsPages);

// Start-up and shut-down helpers.
uint16_t CountStaticSheets();
// UnStay; OwnStay lets it undo the stay of page 0 that holds the allocator's
// table, which only shut-down may do.
void UnStayPage(VirtualPtr Ptr, bool OwnStay);

} // namespace VirtMem
