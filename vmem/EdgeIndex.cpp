// The release's index: its maps, and the lookups' slow paths, the walks for
// a short list or for an edge the maps cannot tell.
#include "vmem/EdgeIndex.h"

#include "vmem/ListLinks.h"

namespace VirtMem {

EdgeIndex Edges;

uint16_t WalkForEdge(const FreeTable& Tab, uint16_t Page, uint32_t Offset, bool AtEnd) {
  for (uint16_t Node = Tab.Heads[Page % BucketCount]; Node != 0; Node = Tab.Nodes[Node].Next)
    if (PageOf(Tab.Nodes[Node].Addr) == Page && EdgeOf(Tab.Nodes[Node], AtEnd) == Offset)
      return Node;
  return 0;
}

void ClearEdges() {
  EdgeClear(Edges.Starts);
  EdgeClear(Edges.Ends);
}

uint16_t FirstStartingAt(const FreeTable& Tab, uint16_t Page, uint32_t Offset) {
  return IsLong(Page % BucketCount) ? FirstAtEdge(Tab, Page, Offset, false)
                                    : WalkForEdge(Tab, Page, Offset, false);
}

} // namespace VirtMem
