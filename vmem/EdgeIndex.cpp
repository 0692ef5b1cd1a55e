// The release's index: the neighbour lookups, by the edge maps on a long
// list and by a walk on a short one or where the maps cannot tell.
#include "vmem/EdgeIndex.h"

#include "vmem/ListLinks.h"

namespace VirtMem {

EdgeIndex Edges;

namespace {

// Where a block starts or ends in its page.
uint32_t EdgeOf(const FreeNode& Block, bool AtEnd) {
  return AtEnd ? BlockEnd(Block) : OffsetOf(Block.Addr);
}

// The first node on the page's list whose block ends (AtEnd) or starts at
// Offset, found by walking it; for the edges that hold more than one node.
uint16_t WalkForEdge(const FreeTable& Tab, uint16_t Page, uint32_t Offset, bool AtEnd) {
  for (uint16_t Node = Tab.Heads[Page % BucketCount]; Node != 0; Node = Tab.Nodes[Node].Next)
    if (PageOf(Tab.Nodes[Node].Addr) == Page && EdgeOf(Tab.Nodes[Node], AtEnd) == Offset)
      return Node;
  return 0;
}

// The first node in list order of the page's blocks that ends (AtEnd) or
// starts at Offset, through the edge map. REQUIRES: the page's list is long.
inline uint16_t FirstAtEdge(const FreeTable& Tab, uint16_t Page, uint32_t Offset, bool AtEnd) {
  const uint16_t Node = EdgeFind(AtEnd ? Edges.Ends : Edges.Starts, EdgeKey(Page, Offset));
  if (Node == kEdgeUnknown) return WalkForEdge(Tab, Page, Offset, AtEnd);
  // No node (0) reads node 0's fields and yields 0 whatever they hold: no
  // branch on whether the edge is taken, which follows no pattern.
  const FreeNode& Block = Tab.Nodes[Node];
  const uint16_t Holds =
      uint16_t(PageOf(Block.Addr) == Page) & uint16_t(EdgeOf(Block, AtEnd) == Offset);
  return uint16_t(Node * Holds);
}

} // namespace

void ClearEdges() {
  EdgeClear(Edges.Starts);
  EdgeClear(Edges.Ends);
}

uint16_t FirstStartingAt(const FreeTable& Tab, uint16_t Page, uint32_t Offset) {
  return IsLong(Page % BucketCount) ? FirstAtEdge(Tab, Page, Offset, false)
                                    : WalkForEdge(Tab, Page, Offset, false);
}

void FindLongNeighbours(const FreeTable& Tab, uint16_t Page, uint32_t Start, uint32_t End,
                        uint16_t& Front, uint16_t& Rear) {
  Front = FirstAtEdge(Tab, Page, Start, true);
  Rear = FirstAtEdge(Tab, Page, End, false);
}

} // namespace VirtMem
