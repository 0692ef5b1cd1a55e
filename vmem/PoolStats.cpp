// The pool's shape is counted from the frame list when asked: a program asks
// once or twice a run, and the list is the truth.
#include "vmem/PoolStats.h"

#include "vmem/PagingState.h"

namespace VirtMem {

PagingCounts PagingSoFar() {
  return Counts;
}

PoolShape ShapeOfPool() {
  PoolShape S{0, 0, 0};
  for (pc::FarPtr<PageFrame> F = Frames; !F.IsNil(); F = F->Next)
    (IsConventional(*F) ? S.Conventional : S.Expanded) += 1;
  S.Pages = Frames.IsNil() ? 0 : int32_t(HighPage) + 1;
  return S;
}

} // namespace VirtMem
