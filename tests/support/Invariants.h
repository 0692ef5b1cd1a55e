// The manager's invariants, checked from outside: a walk over the frame list,
// the slot table and the free-block table that tests run between operations.
//
// What holds between any two operations of a run without misuse:
//  - The frame list keeps its length and its numbers of conventional and EMS
//    frames; the conventional areas are the ones start-up took.
//  - A frame is stayed exactly when LastUse == StayedStamp; a stayed frame is
//    conventional and its StayCount is at least 1.
//  - Every frame holds one page of 0..HighPage, the slot of that page points
//    back at it, and no other slot points at a frame.
//  - A node is in use exactly when it stands on one list; each listed block
//    lies in a page of its bucket, inside that page, and overlaps neither
//    another listed block, nor a live block, nor page 0's bytes 0..4674.
//  - PageBuf is zero; the swap file holds one record per page.
#pragma once

#include "vmem/VirtMem.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace proof {

// A block the caller holds: its address and the size it was asked with.
struct LiveBlock {
  VirtMem::VirtualPtr P;
  uint16_t Size;
};

// The pool as start-up left it.
struct PoolCensus {
  uint16_t Frames = 0;
  uint16_t Conventional = 0;
  uint16_t EmsFrames = 0;
  std::vector<uint32_t> ConventionalAreas; // linear addresses, sorted
};

// REQUIRES: the manager is started.
PoolCensus TakeCensus();

struct CheckOptions {
  // An excess UnStay may have left a count at -1 in an unstayed frame.
  bool AllowExcessUnStay = false;
  // No node was ever reclaimed: free, live and table bytes cover every page.
  bool ExpectNoLoss = false;
};

// Nodes of the free-block table that are in use.
uint16_t NodesInUse();
// Bytes recorded free in the table.
uint32_t FreeBytes();

// Every invariant above; the failure names the first one broken.
testing::AssertionResult CheckInvariants(const PoolCensus& Census,
                                         const std::vector<LiveBlock>& Live,
                                         const CheckOptions& Options = {});

} // namespace proof
