// Indexes beside the free-block table, in the manager's own memory: they
// answer the table's questions without walking it, and always as the walks
// would. The table's bytes in page 0 stay exactly what the walks make of them;
// every change of a list goes through the edits here, which change the table
// and the indexes together (vmem/FreeIndex.cpp says how the indexes work).
//
// New nodes always go to the head of their list, and nodes never move on it,
// so list order is the order of the walks throughout.
#pragma once

#include "vmem/FreeTable.h"

#include <cstdint>

namespace VirtMem {

// What the table's own routines read of the indexes.
struct FreeIndex {
  uint64_t Used[NodeCount / 64]; // bit n: node n is in use
  uint16_t InUse;                // nodes 1 to 511 in use
};

extern FreeIndex Index;

// Rebuilds every index from the table's bytes: at the table's build, and
// after a test has edited the table by hand.
void IndexFreeTable();

// Node N, in use and on no list, becomes a block at the head of its page's list.
void PushFree(FreeTable& T, uint16_t N, VirtualPtr Addr, uint16_t Size);
// The reclaim and the push at once, for a new block when every node is in
// use: the node of the smallest block (as SmallestBlock chooses it) leaves its
// list and becomes Addr's block at the head of its page's list. The node; 0
// if there is no block to reclaim, and then nothing changed.
uint16_t ReplaceSmallest(FreeTable& T, VirtualPtr Addr, uint16_t Size);
// Node N leaves list B; it stays in use.
void UnlinkFree(FreeTable& T, uint16_t B, uint16_t N);
// Node N of list B describes a new extent of the same page; it keeps its
// place in list order.
void ResizeFree(FreeTable& T, uint16_t B, uint16_t N, VirtualPtr Addr, uint16_t Size);

// Size bytes leave the front of node N's block on list B, which holds more:
// the node keeps its place, with the rest of the block.
void TakeFront(FreeTable& T, uint16_t B, uint16_t N, uint16_t Size);

// The first fit of the walks: the first block of at least Size (1 or more)
// bytes on list 0 from its head, then on list 1, up to list 31. Its node, and
// its list in B; 0 if none.
uint16_t FirstFit(const FreeTable& T, uint16_t Size, uint16_t& B);

// The reclaim's choice: the smallest block of at most a page, among equals
// the lowest list's, and on that list the one nearest its head. Its node, and
// its list in B; 0 if none.
uint16_t SmallestBlock(const FreeTable& T, uint16_t& B);

// The release's two neighbours on the page's list: the first node in list
// order whose block ends at Start, and the first whose block starts at End.
void FindNeighbours(const FreeTable& T, uint16_t Page, uint32_t Start, uint32_t End,
                    uint16_t& Front, uint16_t& Rear);
// The first node in list order of the page's blocks that starts at Offset.
uint16_t FirstStartingAt(const FreeTable& T, uint16_t Page, uint32_t Offset);

} // namespace VirtMem
