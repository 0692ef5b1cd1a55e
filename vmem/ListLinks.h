// The shape of the free-block lists, kept beside the table: each listed
// node's predecessor, each list's length, and which lists are long.
//
// Invariants between operations:
//  - for every node n on list b, Prev[n] is the node before it on b, 0 at
//    the head;
//  - Length[b] is the number of nodes on list b;
//  - bit b of Long is set exactly while list b has positions (FitIndex.h)
//    and its blocks are in the edge maps (EdgeIndex.h). A list becomes long
//    when it grows past kLongFrom nodes and short again when it shrinks
//    below kShortBelow, so that a list near one length does not flip at every
//    edit.
//
// It pays for itself: a node leaves its list without a walk for its
// predecessor; with the walk, a step of the benchmarks' random mix takes 828
// instructions in place of 807. Short lists are walked for their searches:
// a walk of a dozen nodes costs less than keeping their positions and edges.
#pragma once

#include "vmem/FreeTable.h"

#include <cstdint>

namespace VirtMem {

inline constexpr uint16_t kLongFrom = 12;
inline constexpr uint16_t kShortBelow = 4;

struct ListLinks {
  uint16_t Prev[NodeCount];     // each listed node's predecessor; 0 at a head
  uint16_t Length[BucketCount]; // nodes on each list
  uint32_t Long;                // bit b: list b has positions and edges
};

extern ListLinks Links;

inline bool IsLong(uint16_t Bucket) {
  return ((Links.Long >> Bucket) & 1) != 0;
}

} // namespace VirtMem
