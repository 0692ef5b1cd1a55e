// The manager's module state and its internal routines, for the manager's own
// files and for tests that inspect it. Not part of the public interface.
//
// Invariants between operations, each named below and asserted in the debug
// builds where it must hold:
//  - A frame is stayed exactly when IsStayed; a stayed frame is conventional
//    (IsConventional) and has StayCount >= 1 (StayHolds).
//  - Every slot whose Frame is set points to a frame whose PageNo is that page
//    (SlotHolds), and every frame is its page's slot's frame.
//  - PageBuf holds 8192 zero bytes (PageBufIsClear).
//  - Page 0 is stayed from the table's build until shut-down; Table points into
//    it (TableIsPinned).
#pragma once

#include "pc/Files.h"
#include "vmem/FreeTable.h"
#include "vmem/PoolStats.h"
#include "vmem/VirtMem.h"

#include <cstdint>

namespace VirtMem {

// The manager's files see the hot path's state as their own.
using namespace Internal;

// Heap bytes of one descriptor: 21 rounded up to the heap's 8-byte unit.
inline constexpr uint32_t FrameCost = 24;
// The pool never holds more frames than there are slots.
inline constexpr uint16_t MaxFrames = SlotCount;

extern pc::FarPtr<PageFrame> Frames; // head of the frame list
extern int16_t HighPage;             // highest page in existence
extern pc::File SwapFile;            // "VIRTUAL.MEM", 8192-byte records
extern pc::File SlotFile;            // "PAGETAB.MEM", 7-byte records
extern uint8_t PageBuf[PageSize];    // zero between operations
extern pc::FarPtr<FreeTable> Table;  // the allocator's table, inside stayed page 0
extern VirtualPtr TableVPtr;         // page 0, offset 1
extern bool GrowthBeeped;            // the first growth of this run has sounded
extern PagingCounts Counts;          // the paging since start-up

// The invariants as checks. The release builds compile their assertions away.
inline bool StayHolds(const PageFrame& F) {
  return !IsStayed(F) || (IsConventional(F) && F.StayCount >= 1);
}
inline bool SlotHolds(uint16_t Page) {
  const pc::FarPtr<PageFrame> F = Slots[Page % SlotCount].Frame;
  return F.IsNil() || F->PageNo == int16_t(Page);
}
bool PageBufIsClear();
bool TableIsPinned();

// The sizing of the frame pool from free heap M and E EMS pages.
struct PoolSize {
  uint16_t EmsUsed;      // EMS pages that give frames (at most E)
  uint16_t Frames;       // n
  uint16_t Conventional; // c = n - 2 * EmsUsed
  int32_t SystemMem;     // r = M - 8192 * c
  bool Ok;               // false: not even one conventional frame
};
PoolSize SizePool(int32_t M, uint16_t E);

// Start-up and shut-down helpers.
uint16_t CountStaticSheets();
void UnStayTable();
// UnStay; OwnStay lets it undo the stay of page 0 that holds the allocator's
// table, which only shut-down may do.
void UnStayPage(VirtualPtr P, bool OwnStay);

// Frames in expanded memory.
uint16_t PhysSegment(uint16_t LogicalPage);
void MapEmsFrame(uint16_t LogicalPage);
void MakeConventional(pc::FarPtr<PageFrame> F);

// The free-block table.
void BuildFreeTable();
void ReachTable();
uint16_t NewNode();
uint16_t ReclaimNode();
// A new free block at Addr, pushed at the head of its page's list on the node
// that NewNode gives, as the releases and the growth record theirs.
void PushNewBlock(FreeTable& T, VirtualPtr Addr, uint16_t Size);
void DropNode(uint16_t N);
VirtualPtr TakeFree(uint16_t Size);

// Growth of the virtual space by one zero page (part of Possess).
void Grow();

} // namespace VirtMem
