// Block release: the block goes back to the table and joins the free blocks
// of its own page that end where it starts and start where it ends. Offsets
// are compared exactly, so blocks of different pages never join, even where
// one ends at offset 8192 and the next page's begins at 0. All neighbours of
// a block stand on one list: its page's bucket.
#include "vmem/Diagnostics.h"
#include "vmem/Internal.h"

namespace VirtMem {

void Depossess(VirtualPtr& P, uint16_t Size) {
  // A block larger than a page would overlap other blocks: nothing is recorded.
  if (Size > PageSize) {
    Report(Diag::TooLargeBlock);
    P = Nil;
    return;
  }
  FreeTable& T = *Table;
  const uint16_t Page = PageOf(P);
  uint32_t Offset = OffsetOf(P);
  uint32_t Length = Size;
  const uint16_t Bucket = Page % BucketCount;

  // The front neighbour ends where the block starts; the block becomes its extent.
  uint16_t Front = 0, FrontPred = 0;
  for (uint16_t Pred = 0, N = T.Heads[Bucket]; N != 0; Pred = N, N = T.Nodes[N].Next) {
    FreeNode& F = T.Nodes[N];
    if (PageOf(F.Addr) == Page && uint32_t(OffsetOf(F.Addr)) + F.Size == Offset) {
      F.Size = uint16_t(F.Size + Length);
      P = F.Addr;
      Length = F.Size;
      Offset = OffsetOf(F.Addr);
      Front = N;
      FrontPred = Pred;
      break;
    }
  }

  // The rear neighbour starts where the block, grown or not, ends.
  uint16_t Rear = 0;
  for (uint16_t N = T.Heads[Bucket]; N != 0; N = T.Nodes[N].Next) {
    FreeNode& F = T.Nodes[N];
    if (N != Front && PageOf(F.Addr) == Page && OffsetOf(F.Addr) == Offset + Length) {
      F.Size = uint16_t(F.Size + Length);
      F.Addr = P;
      Rear = N;
      break;
    }
  }
  // The rear neighbour now spans the front one's space too.
  const bool DropFront = Front != 0 && Rear != 0;
  if (DropFront) {
    if (FrontPred == 0)
      T.Heads[Bucket] = T.Nodes[Front].Next;
    else
      T.Nodes[FrontPred].Next = T.Nodes[Front].Next;
  }

  if (Front == 0 && Rear == 0) {
    // NewNode may reclaim a node off this very list: read the head after it.
    const uint16_t N = NewNode();
    T.Nodes[N] = FreeNode{P, uint16_t(Length), T.Heads[Bucket]};
    T.Heads[Bucket] = N;
  }
  if (DropFront) DropNode(Front);
  P = Nil;
}

} // namespace VirtMem
