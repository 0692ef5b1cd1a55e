// The free-block table in page 0: its build, its nodes and the first-fit search.
//
// Nodes are handed out by a cursor that cycles through 1..511, so the use of
// the nodes spreads; when none is free, the node of the smallest recorded
// block is reclaimed and that space is lost for the rest of the run. The
// search walks list 0 from its head, then list 1, up to list 31, and takes the
// first block that is large enough.
#include "vmem/Deref.h"
#include "vmem/Diagnostics.h"
#include "vmem/Internal.h"

#include <cstring>

namespace VirtMem {

namespace {

// Bytes of the table; the table claims them out of page 0 at its build.
constexpr uint16_t kTableBytes = sizeof(FreeTable);
// Page 0's remainder after the table: offset 1 + 4674.
constexpr uint16_t kRemainderOffset = 1 + kTableBytes;

// Where a walk of the lists stands: bucket, node (0 before the first step)
// and that node's predecessor on its list (0 at a head).
struct FreeCursor {
  uint16_t Bucket;
  uint16_t Node;
  uint16_t Pred;
};

// One step of the walk; it has ended when Node is 0 afterwards.
void StepFreeCursor(FreeTable& T, FreeCursor& C) {
  if (C.Node == 0) {
    C.Bucket = 0;
    C.Pred = 0;
    C.Node = T.Heads[0];
  } else {
    C.Pred = C.Node;
    C.Node = T.Nodes[C.Node].Next;
    if (C.Node == 0 && C.Bucket != BucketCount - 1) C.Pred = 0;
  }
  while (C.Node == 0 && C.Bucket != BucketCount - 1) {
    ++C.Bucket;
    C.Node = T.Heads[C.Bucket];
  }
}

// Takes node N off its list, given its predecessor (0: N heads the list).
void Unlink(FreeTable& T, uint16_t Bucket, uint16_t Pred, uint16_t N) {
  if (Pred == 0)
    T.Heads[Bucket] = T.Nodes[N].Next;
  else
    T.Nodes[Pred].Next = T.Nodes[N].Next;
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

  // The seed block: all of page 0 but byte 0, which no block may own.
  const uint16_t Seed = NewNode();
  T.Heads[0] = Seed;
  T.Nodes[Seed] = FreeNode{MakeVirtualPtr(0, 1), PageSize - 1, 0};

  // The table claims its own bytes out of the seed block.
  TableVPtr = Possess(kTableBytes);
  if (TableVPtr != MakeVirtualPtr(0, 1)) Report(Diag::NotWhereAssumed);
  if (T.Nodes[T.Heads[0]].Addr != MakeVirtualPtr(0, kRemainderOffset)) Report(Diag::WrongDeepList);

  // Every other page is one whole free block, pushed at the head of its list.
  for (int32_t Page = 1; Page <= HighPage; ++Page) {
    const uint16_t N = NewNode();
    const uint16_t Bucket = uint16_t(Page % BucketCount);
    T.Nodes[N] = FreeNode{MakeVirtualPtr(uint16_t(Page), 0), PageSize, T.Heads[Bucket]};
    T.Heads[Bucket] = N;
  }
}

uint16_t NewNode() {
  FreeTable& T = *Table;
  const uint16_t S = T.Cursor;
  // Positions after S in cursor order, 511 followed by 1; S itself is not examined.
  uint16_t P = S;
  for (uint16_t I = 0; I < NodeCount - 1; ++I) {
    P = P >= NodeCount - 1 ? 1 : uint16_t(P + 1);
    if (P == S) break;
    if (!T.NodeUsed[P]) {
      T.NodeUsed[P] = 1;
      T.Cursor = P;
      return P;
    }
  }
  return ReclaimNode();
}

uint16_t ReclaimNode() {
  FreeTable& T = *Table;
  uint32_t Bound = PageSize + 1;
  uint16_t Cand = 0, CandBucket = 0, CandPred = 0;
  for (uint16_t B = 0; B < BucketCount; ++B) {
    uint16_t Pred = 0;
    for (uint16_t N = T.Heads[B]; N != 0; Pred = N, N = T.Nodes[N].Next) {
      if (T.Nodes[N].Size < Bound) {
        Cand = N;
        CandBucket = B;
        CandPred = Pred;
        Bound = T.Nodes[N].Size;
      }
    }
  }
  // The block it described is recorded nowhere any more; its flag stays set.
  if (Cand != 0) Unlink(T, CandBucket, CandPred, Cand);
  return Cand;
}

void DropNode(uint16_t N) {
  Table->NodeUsed[N] = 0;
}

VirtualPtr TakeFree(uint16_t Size) {
  FreeTable& T = *Table;
  FreeCursor C{0, 0, 0};
  do
    StepFreeCursor(T, C);
  while (C.Node != 0 && T.Nodes[C.Node].Size < Size);
  if (C.Node == 0) return Nil;

  FreeNode& Node = T.Nodes[C.Node];
  const VirtualPtr Result = Node.Addr;
  if (Node.Size == Size) {
    Unlink(T, C.Bucket, C.Pred, C.Node);
    DropNode(C.Node);
  } else {
    // Taken from the front: the offset grows, the page stays.
    Node.Size = uint16_t(Node.Size - Size);
    Node.Addr += Size;
  }
  return Result;
}

} // namespace VirtMem
