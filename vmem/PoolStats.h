// What the manager can tell a program about its paging: the shape of the
// frame pool and the counts of the paging it has done since start-up. The
// counts are kept always; they sit on paths that already read or write the
// swap file or copy a page.
#pragma once

#include <cstdint>

namespace VirtMem {

struct PagingCounts {
  uint64_t PageIns;    // pages read into a frame
  uint64_t WriteBacks; // dirty victims written to the swap file first
  uint64_t Exchanges;  // stayed pages moved out of expanded memory
  uint64_t Growths;    // zero pages added to the virtual space
};

struct PoolShape {
  uint16_t Conventional; // frames of conventional heap
  uint16_t Expanded;     // frames in halves of EMS pages
  int32_t Pages;         // pages in existence (the virtual space)
};

// The paging since the latest InitVirtual.
PagingCounts PagingSoFar();
// The pool as it stands; all zero while the manager is not started.
PoolShape ShapeOfPool();

} // namespace VirtMem
