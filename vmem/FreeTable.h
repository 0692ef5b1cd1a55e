// The allocator's table of free blocks, kept in page 0 from offset 1.
//
// FreeTable, 4674 bytes (offsets from page 0, offset 1):
//      0  Cursor           u16        NewNode's cursor: the node handed out last
//      2  NodeUsed[512]    u8         nonzero: the node is in use
//    514  Heads[32]        u16        first node of each bucket's list; 0 = empty
//    578  Nodes[512]       FreeNode   the nodes
// FreeNode, 8 bytes:
//      0  Addr  VirtualPtr  first byte of the free block
//      4  Size  u16         length in bytes, at most 8192
//      6  Next  u16         next node on the same list; 0 = end
//
// Bucket b lists the free blocks of the pages p with p mod 32 = b. Node 0 is
// never handed out; a node is in use exactly when it stands on a list.
#pragma once

#include <cstdint>

namespace VirtMem {

using VirtualPtr = uint32_t;

inline constexpr uint16_t NodeCount = 512;
inline constexpr uint16_t BucketCount = 32;

#pragma pack(push, 1)
struct FreeNode {
  VirtualPtr Addr; // first byte of the free block
  uint16_t Size;   // bytes
  uint16_t Next;   // next node on the list; 0 = end
};
struct FreeTable {
  uint16_t Cursor;
  uint8_t NodeUsed[NodeCount];
  uint16_t Heads[BucketCount];
  FreeNode Nodes[NodeCount];
};
#pragma pack(pop)
static_assert(sizeof(FreeNode) == 8);
static_assert(sizeof(FreeTable) == 4674);

} // namespace VirtMem
