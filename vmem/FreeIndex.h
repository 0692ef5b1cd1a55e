// The indexes beside the free-block table, in the manager's own memory: they
// answer the table's questions without walking it, and always as the walks
// would. The table's bytes in page 0 stay exactly what the walks make of them;
// every change of a list goes through the edits here, which change the table
// and every index together. Each index states its invariant and what it saves
// in its own header:
//  - NodeBitmap.h: the nodes in use, for the search for a free node;
//  - ListLinks.h: predecessors, lengths, and which lists are long;
//  - FitIndex.h: bounds and positions, for the first fit (FirstFit);
//  - ReclaimClasses.h: nodes by size class, for the reclaim (SmallestBlock);
//  - EdgeIndex.h: blocks by their edges, for the release (FindNeighbours).
//
// New nodes always go to the head of their list, and nodes never move on it,
// so list order is the order of the walks throughout.
#pragma once

#include "vmem/EdgeIndex.h"
#include "vmem/FitIndex.h"
#include "vmem/FreeTable.h"
#include "vmem/ListLinks.h"
#include "vmem/NodeBitmap.h"
#include "vmem/ReclaimClasses.h"

#include <cstdint>

namespace VirtMem {

// Rebuilds every index from the table's bytes: at the table's build, and
// after a test has edited the table by hand.
void IndexFreeTable();

// Node, in use and on no list, becomes a block at the head of its page's list.
void PushFree(FreeTable& Tab, uint16_t Node, VirtualPtr Addr, uint16_t Size);
// The reclaim and the push at once, for a new block when every node is in
// use: the node of the smallest block (as SmallestBlock chooses it) leaves its
// list and becomes Addr's block at the head of its page's list. The node; 0
// if there is no block to reclaim, and then nothing changed.
uint16_t ReplaceSmallest(FreeTable& Tab, VirtualPtr Addr, uint16_t Size);
// Node leaves list Bucket; it stays in use.
void UnlinkFree(FreeTable& Tab, uint16_t Bucket, uint16_t Node);
// Node of list Bucket describes a new extent of the same page, larger or
// smaller; it keeps its place in list order. Inline: most releases that join
// a neighbour end here.
inline void ResizeFree(FreeTable& Tab, uint16_t Bucket, uint16_t Node, VirtualPtr Addr,
                       uint16_t Size) {
  FreeNode& Block = Tab.Nodes[Node];
  const uint16_t Page = PageOf(Addr);
  const uint16_t Was = Block.Size;
  const uint32_t OldEnd = BlockEnd(Block);
  const bool Long = IsLong(Bucket);
  if (Long && Block.Addr != Addr)
    MoveEdge(Edges.Starts, Page, OffsetOf(Block.Addr), OffsetOf(Addr), Node);
  Block.Addr = Addr;
  Block.Size = Size;
  if (Long && BlockEnd(Block) != OldEnd) MoveEdge(Edges.Ends, Page, OldEnd, BlockEnd(Block), Node);
  if (Size == Was) return;
  if (Long)
    SetSizeAt(Bucket, Fit.Pos[Node], Size);
  else
    RaiseLargest(Bucket, Size);
  Reclass(Node, ClassOf(Size));
}

// Size bytes leave the front of Node's block on list Bucket, which holds
// more: the node keeps its place, with the rest of the block. Inline: most
// requests end here.
inline void TakeFront(FreeTable& Tab, uint16_t Bucket, uint16_t Node, uint16_t Size) {
  FreeNode& Block = Tab.Nodes[Node];
  const VirtualPtr Was = Block.Addr;
  const uint16_t Left = uint16_t(Block.Size - Size);
  // The offset grows and the page stays; the end stays where it was.
  Block.Addr = Was + Size;
  Block.Size = Left;
  if (IsLong(Bucket)) {
    MoveEdge(Edges.Starts, PageOf(Was), OffsetOf(Was), uint32_t(OffsetOf(Was)) + Size, Node);
    ShrinkAt(Bucket, Node, Left);
  }
  Reclass(Node, ClassOf(Left));
}

} // namespace VirtMem
