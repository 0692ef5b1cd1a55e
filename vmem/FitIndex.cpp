// The first fit's index: the renumbering of a long list and the search.
#include "vmem/FitIndex.h"

#include "vmem/ListLinks.h"
#include "vmem/SizeMask.h"

#include <bit>
#include <cassert>
#include <cstring>

namespace VirtMem {

FitIndex Fit;

namespace {

// The largest of 32 sizes: a pass without branches that the compiler turns
// into vector code.
inline uint16_t LargestOf(const uint16_t* Sizes) {
  uint16_t Most = 0;
  for (uint32_t I = 0; I < 32; ++I)
    Most = Sizes[I] > Most ? Sizes[I] : Most;
  return Most;
}

} // namespace

void RenumberList(const FreeTable& Tab, uint16_t Bucket) {
  std::memset(Fit.At[Bucket], 0, sizeof Fit.At[Bucket]);
  std::memset(Fit.SizeAt[Bucket], 0, sizeof Fit.SizeAt[Bucket]);
  std::memset(Fit.RunLargest[Bucket], 0, sizeof Fit.RunLargest[Bucket]);
  Fit.Largest[Bucket] = 0;
  // A list that loops is walked no further than there are nodes.
  uint32_t Count = 0;
  for (uint16_t Node = Tab.Heads[Bucket]; Node != 0 && Count < NodeCount;
       Node = Tab.Nodes[Node].Next)
    ++Count;
  uint32_t Position = kPositions - Count;
  Fit.Front[Bucket] = uint16_t(Position);
  for (uint16_t Node = Tab.Heads[Bucket]; Position < kPositions;
       Node = Tab.Nodes[Node].Next, ++Position)
    Place(Bucket, Node, Position, Tab.Nodes[Node].Size);
}

uint16_t FirstFitByBounds(const FreeTable& Tab, uint16_t Size, uint16_t& Bucket) {
  assert(Size != 0);
  // A long list 0 mostly serves a request alone: it is tried before the
  // others are compared.
  for (uint32_t Lists = Fit.Largest[0] >= Size ? 1u : AtLeast(Fit.Largest, Size); Lists != 0;
       Lists = AtLeast(Fit.Largest, Size)) {
    Bucket = uint16_t(std::countr_zero(Lists));
    if (!IsLong(Bucket)) {
      if (const uint16_t Node = WalkForFit(Tab, Bucket, Size); Node != 0) return Node;
      continue;
    }
    uint16_t* Runs = Fit.RunLargest[Bucket];
    for (uint32_t Fits = AtLeast(Runs, Size); Fits != 0; Fits &= Fits - 1) {
      const uint32_t First = uint32_t(std::countr_zero(Fits)) * kRunPositions;
      const uint16_t* Sizes = Fit.SizeAt[Bucket] + First;
      if (const uint32_t Hits = AtLeast(Sizes, Size); Hits != 0)
        return Fit.At[Bucket][First + uint32_t(std::countr_zero(Hits))];
      Runs[First / kRunPositions] = LargestOf(Sizes);
    }
    // Every run's bound is now below Size, and so is the list's.
    Fit.Largest[Bucket] = LargestOf(Runs);
  }
  return 0;
}

} // namespace VirtMem
