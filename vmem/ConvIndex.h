// The conventional frames in frame-list order, kept beside the list in the
// manager's own memory, so that the choice of an exchange partner reads the
// stamps of the conventional frames alone instead of following every
// descriptor's link through the PC's heap. The descriptors' bytes are exactly
// what they would be without it.
//
// Invariants from start-up to shut-down:
//  - ConvFrames[0 .. ConvCount - 1] are the linear addresses of the frames
//    that are IsConventional, in list order, and ConvPositions[I] is the list
//    position of ConvFrames[I]. A descriptor's far pointer is the normalised
//    one of its address, as the heap gave it.
//  - FramePositions maps every frame's linear address to its list position
//    (a probing map, vmem/ProbeMap.h), filled at start-up and never changed
//    until the next.
// They hold because the list's order and descriptors are fixed after
// start-up, and only an exchange changes which frames are conventional: one
// leaves and the other takes its role at its own list position.
#pragma once

#include "vmem/PagingState.h"

#include <cstdint>

namespace VirtMem {

extern uint32_t ConvFrames[MaxFrames];
extern uint16_t ConvPositions[MaxFrames];
extern uint16_t ConvCount;

// Builds the index from the frame list. REQUIRES: every frame's EmsPage is set.
void BuildConvIndex();

// The entry of the conventional frame with the smallest stamp, the first in
// list order among equals; ConvCount when there is no conventional frame.
uint16_t OldestConvEntry();

// The descriptor of entry At. REQUIRES: At < ConvCount.
inline pc::FarPtr<PageFrame> ConvFrame(uint16_t At) {
  return pc::FarPtr<PageFrame>::FromLinear(ConvFrames[At]);
}

// The frame of OldestConvEntry; nil when there is no conventional frame.
pc::FarPtr<PageFrame> OldestConventional();

// The conventional frame of entry At gives its role to the EMS frame F, which
// joins the index at its own list position.
// REQUIRES: At < ConvCount; F is a frame of the list that is not in the index.
void ExchangeConv(uint16_t At, pc::FarPtr<PageFrame> F);

} // namespace VirtMem
