// The allocator's state and routines, for the manager's own files: the table
// of free blocks in page 0 and the growth of the virtual space.
//
// Invariants between operations:
//  - Page 0 is stayed from the table's build until shut-down, and Table points
//    into its frame at TableVPtr's offset (TableIsPinned): the table moves
//    only with its page, and its page never moves.
//  - The table's lists and the indexes beside it agree (vmem/FreeIndex.h).
#pragma once

#include "vmem/FreeTable.h"
#include "vmem/PagingState.h"

#include <cstdint>

namespace VirtMem {

extern pc::FarPtr<FreeTable> Table; // the allocator's table, inside stayed page 0
extern VirtualPtr TableVPtr;        // page 0, offset 1

bool TableIsPinned();

void BuildFreeTable();
void ReachTable();
// Shut-down's undoing of the table's stay of page 0.
void UnStayTable();
uint16_t NewNode();
uint16_t ReclaimNode();
// A new free block at Addr, pushed at the head of its page's list on the node
// that NewNode gives, as the releases and the growth record theirs.
void PushNewBlock(FreeTable& Tab, VirtualPtr Addr, uint16_t Size);
void DropNode(uint16_t Node);
VirtualPtr TakeFree(uint16_t Size);

// Growth of the virtual space by one zero page (part of Possess).
void Grow();

} // namespace VirtMem
