// Every frame in list order, kept beside the frame list in the manager's own
// memory, with a copy of each frame's stamp and, per block of entries, a
// bound below its copies, so that the choice of a victim scans a few blocks
// of one array instead of walking every descriptor's link through the PC's
// heap. Every writer of a stamp writes the copy too (Deref, SwapIn, the
// reset, UnStay); the descriptors' bytes are exactly what they would be
// without it.
//
// Invariants from start-up to shut-down:
//  - ListFrames[0 .. ListCount - 1] are the linear addresses of the list's
//    frames in list order; it holds because the list's order and its
//    descriptors are fixed after start-up.
//  - Copies.Stamps[I] is the LastUse of the frame of entry I; the entries
//    past ListCount, up to a whole block, hold StayedStamp.
//  - BlockBound[B] is at most every copy in block B (entries kBlock * B to
//    kBlock * B + kBlock - 1). A copy only rises on the hot path, which keeps
//    the bound; every other writer goes through SetStampCopy, which lowers it.
//  - RisenBlock is kNoBlock or a block below MaxFrames / kBlock.
//  - For every resident page P, Copies.PositionOfSlot[P mod SlotCount] is
//    the entry of the frame that holds it: a page-in sets it, and an
//    exchange moves memory, not pages, between descriptors.
#pragma once

#include "vmem/PagingState.h"

#include <cstdint>

namespace VirtMem {

extern uint32_t ListFrames[MaxFrames];
extern uint16_t ListCount;

// Entries of a block, four vectors' worth.
inline constexpr uint16_t kBlock = 16;
static_assert(MaxFrames % kBlock == 0);
extern int32_t BlockBound[MaxFrames / kBlock];

// Entry At's frame now has Stamp, which may be below its copy.
inline void SetStampCopy(uint16_t At, int32_t Stamp) {
  Copies.Stamps[At] = Stamp;
  int32_t& Bound = BlockBound[At / kBlock];
  if (Stamp < Bound) Bound = Stamp;
}

// The block of the last page-in's victim, until the next search; kNoBlock
// when none is pending.
inline constexpr uint16_t kNoBlock = 0xFFFF;
extern uint16_t RisenBlock;

// Entry At's frame, the victim of a page-in, now has Stamp, and its caller
// stamps it again. The victim's old stamp was likely its block's bound, which
// would send the next search to this block first only to find that it rose:
// that search makes the bound the block's least copy before it starts, once
// the caller's stamp is there too.
inline void SetPageInStamp(uint16_t At, int32_t Stamp) {
  SetStampCopy(At, Stamp);
  RisenBlock = uint16_t(At / kBlock);
}

// Builds the index from the frame list, which holds page k at position k.
void BuildVictimIndex();
// Copies every frame's stamp into the index again: after a test has edited
// stamps by hand.
void CopyStamps();

// The entry of the frame with the smallest stamp, the first in list order
// among equals; a stayed frame only when every frame is stayed.
// REQUIRES: ListCount >= 1.
uint16_t OldestEntry();

// The descriptor of entry At. REQUIRES: At < ListCount.
inline pc::FarPtr<PageFrame> ListFrame(uint16_t At) {
  return pc::FarPtr<PageFrame>::FromLinear(ListFrames[At]);
}

} // namespace VirtMem
