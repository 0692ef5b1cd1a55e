// The free-block table in page 0: its build, its nodes and the first-fit search.
//
// Nodes are handed out by a cursor that cycles through 1..511, so the use of
// the nodes spreads; when none is free, the node of the smallest recorded
// block is reclaimed and that space is lost for the rest of the run. The
// search walks list 0 from its head, then list 1, up to list 31, and takes the
// first block that is large enough. The indexes of FreeIndex.h give the same
// answers without the walks: the bitmap of nodes in use, the blocks of each
// list by position in list order with the largest of each run of them, and
// the nodes by the reclaim's class of their block's size.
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

// The first node at a position in [From, To) that is not in use; 0 if none.
// A cursor past the last node (a table overwritten by its caller) reads no
// further than the bitmap.
uint16_t FirstFree(uint32_t From, uint32_t To) {
  To = std::min(To, uint32_t(NodeCount));
  for (uint32_t W = From / 64; W * 64 < To; ++W) {
    uint64_t Free = ~Index.Used[W];
    if (W == From / 64) Free &= ~uint64_t(0) << (From % 64);
    if (Free == 0) continue;
    const uint32_t P = W * 64 + uint32_t(std::countr_zero(Free));
    return P < To ? uint16_t(P) : 0;
  }
  return 0;
}

// Every node is in use but perhaps the cursor's, which the scan does not
// examine: the scan would find none.
bool EveryNodeTaken(const FreeTable& T) {
  const uint16_t S = T.Cursor;
  const bool CursorFree = S != 0 && S < NodeCount && ((Index.Used[S / 64] >> (S % 64)) & 1) == 0;
  return Index.InUse + CursorFree == NodeCount - 1;
}

// The reclaim: the node of the smallest block leaves its list. The block it
// described is recorded nowhere any more; its flag stays set.
uint16_t Reclaim(FreeTable& T) {
  uint16_t B = 0;
  const uint16_t Cand = SmallestBlock(T, B);
  if (Cand != 0) UnlinkFree(T, B, Cand);
  return Cand;
}

// The first node not in use after the cursor, in cursor order, which becomes
// the cursor. REQUIRES: not EveryNodeTaken; a table that breaks its own
// count reclaims.
uint16_t FreeNodeAfterCursor(FreeTable& T) {
  const uint16_t S = T.Cursor;
  // Positions after S in cursor order, 511 followed by 1; S itself is not examined.
  uint16_t P = FirstFree(uint32_t(S) + 1, NodeCount);
  if (P == 0) P = FirstFree(1, S);
  if (P == 0) return Reclaim(T);
  T.NodeUsed[P] = 1;
  Index.Used[P / 64] |= uint64_t(1) << (P % 64);
  ++Index.InUse;
  T.Cursor = P;
  return P;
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

void PushNewBlock(FreeTable& T, VirtualPtr Addr, uint16_t Size) {
  if (!EveryNodeTaken(T)) {
    PushFree(T, FreeNodeAfterCursor(T), Addr, Size);
    return;
  }
  // The reclaimed node takes the block at once; with no block to reclaim,
  // the block goes on node 0, as NewNode's 0 would.
  if (ReplaceSmallest(T, Addr, Size) == 0) PushFree(T, 0, Addr, Size);
}

uint16_t ReclaimNode() {
  return Reclaim(*Table);
}

void DropNode(uint16_t N) {
  Table->NodeUsed[N] = 0;
  if (N != 0 && ((Index.Used[N / 64] >> (N % 64)) & 1) != 0) --Index.InUse;
  Index.Used[N / 64] &= ~(uint64_t(1) << (N % 64));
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
