// The free-block table in page 0: its build, its nodes and the first-fit search.
//
// Nodes are handed out by a cursor that cycles through 1..511, so the use of
// the nodes spreads; when none is free, the node of the smallest recorded
// block is reclaimed and that space is lost for the rest of the run. The
// search walks list 0 from its head, then list 1, up to list 31, and takes the
// first block that is large enough. The indexes of FreeIndex.h give the same
// answers without the walks.
#include "vmem/AllocTable.h"
#include "vmem/Deref.h"
#include "vmem/Diagnostics.h"
#include "vmem/FreeIndex.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace VirtMem {

namespace {

// Bytes of the table; the table claims them out of page 0 at its build.
constexpr uint16_t kTableBytes = sizeof(FreeTable);
// Page 0's remainder after the table: offset 1 + 4674.
constexpr uint16_t kRemainderOffset = 1 + kTableBytes;

// Every node is in use but perhaps the cursor's, which the scan does not
// examine: the scan would find none.
bool EveryNodeTaken(const FreeTable& Tab) {
  const uint16_t Cursor = Tab.Cursor;
  const bool CursorFree = Cursor != 0 && Cursor < NodeCount && !NodeIsUsed(Cursor);
  return UsedNodes.InUse + CursorFree == NodeCount - 1;
}

// The reclaim: the node of the smallest block leaves its list. The block it
// described is recorded nowhere any more; its flag stays set.
uint16_t Reclaim(FreeTable& Tab) {
  uint16_t Bucket = 0;
  const uint16_t Cand = SmallestBlock(Tab, Bucket);
  if (Cand != 0) UnlinkFree(Tab, Bucket, Cand);
  return Cand;
}

// The first node not in use after the cursor, in cursor order, which becomes
// the cursor. REQUIRES: not EveryNodeTaken; a table that breaks its own
// count reclaims.
uint16_t FreeNodeAfterCursor(FreeTable& Tab) {
  const uint16_t Cursor = Tab.Cursor;
  // Nodes after the cursor in cursor order, 511 followed by 1; the cursor's
  // own is not examined.
  uint16_t Node = FirstFreeNode(uint32_t(Cursor) + 1, NodeCount);
  if (Node == 0) Node = FirstFreeNode(1, Cursor);
  if (Node == 0) return Reclaim(Tab);
  Tab.NodeUsed[Node] = 1;
  MarkNodeUsed(Node);
  Tab.Cursor = Node;
  return Node;
}

} // namespace

void ReachTable() {
  TableVPtr = MakeVirtualPtr(0, 1);
  Table = Deref(0, 1, amStay).As<FreeTable>();
}

void BuildFreeTable() {
  ReachTable();
  FreeTable& T = *Table;
  T.Cursor = 0;
  std::memset(T.NodeUsed, 0, sizeof T.NodeUsed);
  std::memset(T.Heads, 0, sizeof T.Heads);
  IndexFreeTable();

  // The seed block: all of page 0 but byte 0, which no block may own.
  PushNewBlock(T, MakeVirtualPtr(0, 1), PageSize - 1);

  // The table claims its own bytes out of the seed block.
  TableVPtr = Possess(kTableBytes);
  if (TableVPtr != MakeVirtualPtr(0, 1)) Report(Diag::NotWhereAssumed);
  if (T.Nodes[T.Heads[0]].Addr != MakeVirtualPtr(0, kRemainderOffset)) Report(Diag::WrongDeepList);

  // Every other page is one whole free block, pushed at the head of its list.
  for (int32_t Page = 1; Page <= HighPage; ++Page)
    PushNewBlock(T, MakeVirtualPtr(uint16_t(Page), 0), PageSize);
}

uint16_t NewNode() {
  FreeTable& T = *Table;
  return EveryNodeTaken(T) ? Reclaim(T) : FreeNodeAfterCursor(T);
}

void PushNewBlock(FreeTable& Tab, VirtualPtr Addr, uint16_t Size) {
  if (!EveryNodeTaken(Tab)) {
    PushFree(Tab, FreeNodeAfterCursor(Tab), Addr, Size);
    return;
  }
  // The reclaimed node takes the block at once; with no block to reclaim,
  // the block goes on node 0, as NewNode's 0 would.
  if (ReplaceSmallest(Tab, Addr, Size) == 0) PushFree(Tab, 0, Addr, Size);
}

uint16_t ReclaimNode() {
  return Reclaim(*Table);
}

void DropNode(uint16_t Node) {
  Table->NodeUsed[Node] = 0;
  MarkNodeFree(Node);
}

VirtualPtr TakeFree(uint16_t Size) {
  FreeTable& T = *Table;
  uint16_t B = 0, N = 0;
  if (Size != 0) {
    N = FirstFit(T, Size, B);
  } else {
    // A request of 0 bytes takes the first block of all, whatever its size.
    while (B < BucketCount && T.Heads[B] == 0)
      ++B;
    if (B < BucketCount) N = T.Heads[B];
  }
  if (N == 0) return Nil;
  FreeNode& Node = T.Nodes[N];
  const VirtualPtr Result = Node.Addr;
  if (Node.Size == Size) {
    UnlinkFree(T, B, N);
    DropNode(N);
  } else {
    TakeFront(T, B, N, Size);
  }
  return Result;
}

} // namespace VirtMem
