// Every frame in list order, kept beside the frame list in the manager's own
// memory, so that the choice of a victim reads the stamps from an array of
// addresses instead of following each descriptor's link through the PC's
// heap: no load waits for the one before it. The stamps are read where they
// are, in the descriptors, so the hot path keeps nothing in step, and the
// descriptors' bytes are exactly what they would be without it.
//
// Invariant from start-up to shut-down: ListFrames[0 .. ListCount - 1] are
// the linear addresses of the list's frames in list order. It holds because
// the list's order and its descriptors are fixed after start-up.
#pragma once

#include "vmem/Internal.h"

#include <cstdint>

namespace VirtMem {

extern uint32_t ListFrames[MaxFrames];
extern uint16_t ListCount;

// Builds the index from the frame list.
void BuildVictimIndex();

// The entry of the frame with the smallest stamp, the first in list order
// among equals; a stayed frame only when every frame is stayed.
// REQUIRES: ListCount >= 1.
uint16_t OldestEntry();

// The descriptor of entry At. REQUIRES: At < ListCount.
inline pc::FarPtr<PageFrame> ListFrame(uint16_t At) {
  return pc::FarPtr<PageFrame>::FromLinear(ListFrames[At]);
}

} // namespace VirtMem
