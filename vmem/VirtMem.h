// The virtual memory manager's types and programming interface.
//
// A VirtualPtr names a byte of a virtual space of up to 512 pages of 8192
// bytes: page number in the high word, offset in the low word, nil = 0.
// Resident pages live in frames (8 KiB conventional blocks, or halves of 16 KiB
// EMS pages); the others live in "VIRTUAL.MEM".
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

#include <cstdint>

namespace VirtMem {

using VirtualPtr = uint32_t;
inline constexpr VirtualPtr Nil = 0;

using AccessMode = uint16_t;
inline constexpr AccessMode amRead = 0;  // only reads
inline constexpr AccessMode amWrite = 1; // may modify: the page becomes dirty
inline constexpr AccessMode amStay = 2;  // as amWrite, and pinned until UnStay

inline constexpr uint16_t PageSize = 8192;
inline constexpr uint16_t SlotCount = 512;
inline constexpr int32_t StayedStamp = 0x7FFFFFFF;       // LastUse of a stayed frame
inline constexpr int32_t DirtyBonus = 512;               // dirty frames are stamped ahead
inline constexpr int32_t InitialClockLimit = 0x7FFFFDFD; // StayedStamp - 514
inline constexpr int16_t NoEmsPage = -1;                 // EmsPage of a conventional frame

// The two work files, in the current folder.
inline constexpr const char* SwapFileName = "VIRTUAL.MEM";
inline constexpr const char* SlotFileName = "PAGETAB.MEM";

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
inline bool IsConventional(const PageFrame& F) {
  return F.EmsPage == NoEmsPage;
}
// A stayed frame is pinned: it is never given up until its last UnStay.
inline bool IsStayed(const PageFrame& F) {
  return F.LastUse == StayedStamp;
}

inline constexpr VirtualPtr MakeVirtualPtr(uint16_t Page, uint16_t Offset) {
  return (VirtualPtr(Page) << 16) | Offset;
}
inline constexpr uint16_t PageOf(VirtualPtr P) {
  return uint16_t(P >> 16);
}
inline constexpr uint16_t OffsetOf(VirtualPtr P) {
  return uint16_t(P);
}

// Starts the manager: probes EMS (unless NoEms), sizes and creates the frames,
// creates the two work files and builds the allocator's table. Call once.
void InitVirtual(bool NoEms);
// Ends the manager: undoes the table's stay, reports leftover stays, closes
// the work files, frees the descriptors and gives the EMS pages back.
void DoneVirtual();

// A new block of Size bytes (at most 8192) inside one page; nil when none can
// be had. The block is not cleared.
VirtualPtr Possess(uint16_t Size);
// Gives back a block from Possess with the size it was asked with; P becomes nil.
void Depossess(VirtualPtr& P, uint16_t Size);

// A far pointer to byte Offset of Page under Mode. REQUIRES: Page <= HighPage,
// Offset < PageSize. Valid until the next Deref or Possess, or, under amStay,
// until the matching UnStay.
inline pc::FarBytes Deref(uint16_t Page, uint16_t Offset, AccessMode Mode);
// Undoes one stay of the page of P.
void UnStay(VirtualPtr P);

} // namespace VirtMem

#include "vmem/Deref.h"
