// The first fit's index, beside the free-block table: per list a bound on
// its largest block, and per long list (ListLinks.h) its blocks by position
// in list order, in runs of 32 positions each with a bound on its largest
// block. The first fit takes the first list whose bound fits by one
// comparison of the 32 bounds; on a long list, the first run whose bound
// fits and that run's first position that fits, each a comparison of 32
// sizes at once (SizeMask.h). A short list is walked.
//
// Invariants between operations:
//  - Largest[b] is at least the size of every block on list b. It is a
//    bound: the edits raise it, and a search that finds the list too small
//    lowers it to the truth.
//  - On a long list b, for every node n on it, At[b][Pos[n]] is n and
//    SizeAt[b][Pos[n]] the size of n's block; positions rise along the list
//    from Front[b], the head's; a position where no node stands has At and
//    SizeAt 0. A new head takes the position before the old head's; a list
//    that has used up its positions is numbered afresh.
//  - RunLargest[b][r] is at least every SizeAt of run r of list b, a bound
//    kept as the list's is.
//
// It pays for itself: with no list bounds (every list searched in turn), a
// step of the benchmarks' random mix takes 848 instructions in place of 807;
// with long lists walked instead of searched by position, 849.
#pragma once

#include "vmem/FreeTable.h"
#include "vmem/ListLinks.h"

#include <cstdint>

namespace VirtMem {

// Positions of one list: more than the nodes, so that renumbering is rare.
inline constexpr uint32_t kPositions = 1024;
static_assert(kPositions >= 2 * NodeCount && (kPositions & (kPositions - 1)) == 0);
// Positions per run. The searches compare 32 sizes at a time, so there are
// 32 runs and 32 lists.
inline constexpr uint32_t kRunPositions = 32;
inline constexpr uint32_t kRuns = kPositions / kRunPositions;
static_assert(kRuns == 32 && BucketCount == 32, "a run's or a list's bit in a 32-bit mask");

struct FitIndex {
  uint16_t Largest[BucketCount];            // no block on the list is larger; 0: none
  uint16_t Front[BucketCount];              // a long list head's position
  uint16_t Pos[NodeCount];                  // each node's position on its long list
  uint16_t RunLargest[BucketCount][kRuns];  // no block in the run is larger
  uint16_t At[BucketCount][kPositions];     // the node at each position; 0 = none
  uint16_t SizeAt[BucketCount][kPositions]; // its block's size; 0 = none
};

extern FitIndex Fit;

// List Bucket holds a block of Size bytes: its bound rises, without a branch.
inline void RaiseLargest(uint16_t Bucket, uint16_t Size) {
  Fit.Largest[Bucket] = Size > Fit.Largest[Bucket] ? Size : Fit.Largest[Bucket];
}

// Position Position of long list Bucket holds a block of Size bytes (0: no
// node). The run's bound and the list's only rise here.
inline void SetSizeAt(uint16_t Bucket, uint32_t Position, uint16_t Size) {
  Fit.SizeAt[Bucket][Position] = Size;
  uint16_t& Run = Fit.RunLargest[Bucket][Position / kRunPositions];
  Run = Size > Run ? Size : Run;
  RaiseLargest(Bucket, Size);
}

// Node takes position Position of long list Bucket, with a block of Size bytes.
inline void Place(uint16_t Bucket, uint16_t Node, uint32_t Position, uint16_t Size) {
  Fit.Pos[Node] = uint16_t(Position);
  Fit.At[Bucket][Position] = Node;
  SetSizeAt(Bucket, Position, Size);
}

// Numbers long list Bucket's nodes in Tab afresh, at the end of its positions.
void RenumberList(const FreeTable& Tab, uint16_t Bucket);

// Node, now the head of long list Bucket in Tab, takes the position before
// the old head's; a list whose positions are used up is numbered afresh.
inline void PlaceHead(const FreeTable& Tab, uint16_t Bucket, uint16_t Node, uint16_t Size) {
  if (Fit.Front[Bucket] == 0)
    RenumberList(Tab, Bucket);
  else
    Place(Bucket, Node, --Fit.Front[Bucket], Size);
}

// Node leaves long list Bucket; the bounds still hold without its block.
inline void ClearPosition(uint16_t Bucket, uint16_t Node) {
  const uint32_t Position = Fit.Pos[Node];
  Fit.At[Bucket][Position] = 0;
  Fit.SizeAt[Bucket][Position] = 0;
}

// Node's block on long list Bucket is now Size bytes, no more than before:
// the bounds still hold.
inline void ShrinkAt(uint16_t Bucket, uint16_t Node, uint16_t Size) {
  Fit.SizeAt[Bucket][Fit.Pos[Node]] = Size;
}

// The first block of at least Size bytes on short list Bucket, by its links
// to the end; 0 if none, and then the list's bound falls to its largest
// block, which the walk found too.
inline uint16_t WalkForFit(const FreeTable& Tab, uint16_t Bucket, uint16_t Size) {
  uint16_t Largest = 0;
  for (uint16_t Node = Tab.Heads[Bucket]; Node != 0; Node = Tab.Nodes[Node].Next) {
    if (Tab.Nodes[Node].Size >= Size) return Node;
    Largest = Tab.Nodes[Node].Size > Largest ? Tab.Nodes[Node].Size : Largest;
  }
  Fit.Largest[Bucket] = Largest;
  return 0;
}

// FirstFit from the first list whose bound fits.
uint16_t FirstFitByBounds(const FreeTable& Tab, uint16_t Size, uint16_t& Bucket);

// The first fit of the walks: the first block of at least Size (1 or more)
// bytes on list 0 from its head, then on list 1, up to list 31. Its node, and
// its list in Bucket; 0 if none. List 0 mostly serves a request alone: a
// short list 0 is walked here, before any call.
inline uint16_t FirstFit(const FreeTable& Tab, uint16_t Size, uint16_t& Bucket) {
  if (Fit.Largest[0] >= Size && !IsLong(0))
    if (const uint16_t Node = WalkForFit(Tab, 0, Size); Node != 0) {
      Bucket = 0;
      return Node;
    }
  return FirstFitByBounds(Tab, Size, Bucket);
}

} // namespace VirtMem
