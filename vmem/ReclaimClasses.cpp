// The reclaim's index: its build at the first reclaim, and the search for
// the smallest block.
#include "vmem/ReclaimClasses.h"

#include "vmem/FitIndex.h"
#include "vmem/ListLinks.h"

#include <bit>
#include <cstring>

namespace VirtMem {

ReclaimClasses Classes;

namespace {

// Every ring empty, then every node in the ring of its block's class, or of
// the class of none; from here on the edits keep them.
void ClassifyNodes(const FreeTable& Tab) {
  for (uint32_t Link = NodeCount; Link < kRingLinks; ++Link)
    Classes.RingNext[Link] = Classes.RingPrev[Link] = uint16_t(Link);
  std::memset(Classes.ClassHeld, 0, sizeof Classes.ClassHeld);
  Classes.WordHeld = 0;
  for (uint16_t Node = 0; Node < NodeCount; ++Node) {
    Classes.RingNext[Node] = Classes.RingPrev[Node] = Node;
    SetClass(Node, kNoClass);
  }
  // A list that loops is walked no further than its length.
  for (uint16_t Bucket = 0; Bucket < BucketCount; ++Bucket)
    for (uint16_t Node = Tab.Heads[Bucket], K = 0; Node != 0 && K < Links.Length[Bucket];
         Node = Tab.Nodes[Node].Next, ++K)
      SetClass(Node, ClassOf(Tab.Nodes[Node].Size));
  Classes.Kept = true;
}

// The least class that has nodes; the bits of emptied classes met on the way
// are cleared.
uint32_t LeastClass() {
  for (;;) {
    const uint32_t Word = uint32_t(std::countr_zero(Classes.WordHeld));
    uint64_t& Held = Classes.ClassHeld[Word];
    if (Held == 0) {
      Classes.WordHeld &= Classes.WordHeld - 1;
      continue;
    }
    const uint32_t Class = Word * 64 + uint32_t(std::countr_zero(Held));
    if (Classes.RingNext[NodeCount + Class] != NodeCount + Class) return Class;
    Held &= Held - 1;
  }
}

} // namespace

uint16_t SmallestBlock(const FreeTable& Tab, uint16_t& Bucket) {
  if (!Classes.Kept) ClassifyNodes(Tab);
  const uint32_t Least = LeastClass();
  if (Least == kNoClass) return 0;
  // The least size in that class, among equals the lowest list's, then the
  // one nearest its head: by position on a long list, by a walk on a short
  // one. Below kExactClasses the class is the size.
  uint16_t Best = 0, BestSize = 0xFFFF, BestList = BucketCount, BestPos = 0;
  uint32_t Ties = 0;
  const uint32_t Home = NodeCount + Least;
  for (uint32_t Node = Classes.RingNext[Home]; Node != Home; Node = Classes.RingNext[Node]) {
    const FreeNode& Block = Tab.Nodes[Node];
    const uint16_t Size = Block.Size, List = PageOf(Block.Addr) % BucketCount;
    if (Size < BestSize || (Size == BestSize && List < BestList)) {
      Best = uint16_t(Node);
      BestSize = Size;
      BestList = List;
      BestPos = Fit.Pos[Node];
      Ties = 1;
    } else if (Size == BestSize && List == BestList) {
      ++Ties;
      if (Fit.Pos[Node] < BestPos) {
        Best = uint16_t(Node);
        BestPos = Fit.Pos[Node];
      }
    }
  }
  Bucket = BestList;
  if (Ties > 1 && !IsLong(Bucket)) {
    Best = Tab.Heads[Bucket];
    while (Tab.Nodes[Best].Size != BestSize)
      Best = Tab.Nodes[Best].Next;
  }
  return Best;
}

} // namespace VirtMem
