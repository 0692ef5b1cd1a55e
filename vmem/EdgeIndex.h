// The release's index, beside the free-block table: where the blocks of the
// long lists (ListLinks.h) start and end, by page and offset, in two edge
// maps (EdgeMap.h), so that a release finds its neighbours by two lookups
// instead of a walk of the list. An edge the maps cannot name one node for
// (blocks of 0 bytes share theirs with their neighbours; a full bucket
// forgets its further edges) is settled by walking the list as the release
// prescribes.
//
// Invariant between operations: for every node n on a long list, Starts
// holds one add of its block's start under n and Ends one of its block's end
// (offset plus size, up to 2 * 65535, in 32 bits), and the maps hold nothing
// else; no block of a short list is in them.
//
// It pays for itself: with every list walked for the neighbours instead, a
// step of the benchmarks' random mix takes 1,045 instructions in place of
// 807.
#pragma once

#include "vmem/EdgeMap.h"
#include "vmem/FreeTable.h"
#include "vmem/ListLinks.h"
#include "vmem/VirtMem.h"

#include <cstdint>

namespace VirtMem {

struct EdgeIndex {
  EdgeMap Starts;
  EdgeMap Ends;
};

extern EdgeIndex Edges;

// The edge key of an offset (up to 2 * 65535) in a page. Pages above 32767
// share keys with lower ones; a lookup checks the node it finds.
constexpr uint32_t EdgeKey(uint16_t Page, uint32_t Offset) {
  return (uint32_t(Page) << 17) ^ Offset;
}

// A key's low 17 bits are its offset, below 0x1FFFF, whatever the page: no
// edge, not even one a bad pointer asks for, is the map's free slot.
static_assert((kEdgeEmpty & 0x1FFFF) > 2u * 0xFFFF);
static_assert(EdgeKey(0xFFFF, 2u * 0xFFFF) != kEdgeEmpty && EdgeKey(0x7FFF, 0x1FFFE) != kEdgeEmpty);
static_assert(NodeCount <= kEdgeUnknown, "EdgeFind's unknown is no node");

// Where a block ends in its page, in 32 bits: a size past the page's end
// (which no valid release makes) does not wrap.
inline uint32_t BlockEnd(const FreeNode& Block) {
  return uint32_t(OffsetOf(Block.Addr)) + Block.Size;
}

// Empties both maps.
void ClearEdges();

// Node's block, from Start to End in Page, comes into the maps.
inline void AddEdges(uint16_t Page, uint32_t Start, uint32_t End, uint16_t Node) {
  EdgeAdd(Edges.Starts, EdgeKey(Page, Start), Node);
  EdgeAdd(Edges.Ends, EdgeKey(Page, End), Node);
}

// Node's block, from Start to End in Page, leaves the maps.
inline void RemoveEdges(uint16_t Page, uint32_t Start, uint32_t End, uint16_t Node) {
  EdgeRemove(Edges.Starts, EdgeKey(Page, Start), Node);
  EdgeRemove(Edges.Ends, EdgeKey(Page, End), Node);
}

// One of Node's edges in Map moves from offset From to offset To of Page.
inline void MoveEdge(EdgeMap& Map, uint16_t Page, uint32_t From, uint32_t To, uint16_t Node) {
  EdgeRemove(Map, EdgeKey(Page, From), Node);
  EdgeAdd(Map, EdgeKey(Page, To), Node);
}

// Where a block starts or ends in its page.
inline uint32_t EdgeOf(const FreeNode& Block, bool AtEnd) {
  return AtEnd ? BlockEnd(Block) : OffsetOf(Block.Addr);
}

// The first node on the page's list whose block ends (AtEnd) or starts at
// Offset, found by walking it; for a short list, and for the edges that hold
// more than one node.
uint16_t WalkForEdge(const FreeTable& Tab, uint16_t Page, uint32_t Offset, bool AtEnd);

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

// The release's two neighbours on the page's list in Tab: the first node in
// list order whose block ends at Start, and the first whose block starts at
// End.
inline void FindNeighbours(const FreeTable& Tab, uint16_t Page, uint32_t Start, uint32_t End,
                           uint16_t& Front, uint16_t& Rear) {
  const uint16_t Bucket = Page % BucketCount;
  if (IsLong(Bucket)) {
    Front = FirstAtEdge(Tab, Page, Start, true);
    Rear = FirstAtEdge(Tab, Page, End, false);
    return;
  }
  // One walk finds both on a short list, as two would: growing the front
  // neighbour moves no block's start.
  Front = Rear = 0;
  for (uint16_t Node = Tab.Heads[Bucket]; Node != 0; Node = Tab.Nodes[Node].Next) {
    const FreeNode& Block = Tab.Nodes[Node];
    if (PageOf(Block.Addr) != Page) continue;
    if (Front == 0 && BlockEnd(Block) == Start) Front = Node;
    if (Rear == 0 && OffsetOf(Block.Addr) == End) Rear = Node;
    if (Front != 0 && Rear != 0) return;
  }
}
// The first node in list order of the page's blocks in Tab that starts at
// Offset.
uint16_t FirstStartingAt(const FreeTable& Tab, uint16_t Page, uint32_t Offset);

} // namespace VirtMem
