// Every frame in list order, kept beside the frame list in the manager's own
// memory, with a copy of each frame's stamp, so that the choice of a victim
// is a vector minimum over one array instead of a walk that follows each
// descriptor's link through the PC's heap. Every writer of a stamp writes the
// copy too (Deref, SwapIn, the reset, UnStay); the descriptors' bytes are
// exactly what they would be without it.
//
// Invariants from start-up to shut-down:
//  - ListFrames[0 .. ListCount - 1] are the linear addresses of the list's
//    frames in list order; it holds because the list's order and its
//    descriptors are fixed after start-up.
//  - Copies.Stamps[I] is the LastUse of the frame of entry I.
//  - For every resident page P, Copies.PositionOfSlot[P mod SlotCount] is
//    the entry of the frame that holds it: a page-in sets it, and an
//    exchange moves memory, not pages, between descriptors.
#pragma once

#include "vmem/Internal.h"

#include <cstdint>

namespace VirtMem {

extern uint32_t ListFrames[MaxFrames];
extern uint16_t ListCount;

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
