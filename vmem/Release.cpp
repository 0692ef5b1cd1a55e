// Block release: the block goes back to the table and joins the free blocks
// of its own page that end where it starts (the front neighbour) and start
// where it ends (the rear neighbour). Offsets are compared exactly, so blocks
// of different pages never join, even where one ends at offset 8192 and the
// next page's begins at 0. All neighbours of a block stand on one list: its
// page's bucket.
//
// Joining the front neighbour moves the block's start back but not its end,
// so both neighbours are found in one walk of the list: the first node of
// each kind in list order, as two walks would find them.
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
  const uint32_t Start = OffsetOf(P);
  const uint32_t End = Start + Size;
  const uint16_t Bucket = Page % BucketCount;

  uint16_t Front = 0, FrontPred = 0, Rear = 0;
  for (uint16_t Pred = 0, N = T.Heads[Bucket]; N != 0; Pred = N, N = T.Nodes[N].Next) {
    const FreeNode& F = T.Nodes[N];
    if (PageOf(F.Addr) != Page) continue;
    const uint32_t At = OffsetOf(F.Addr);
    if (Front == 0 && At + F.Size == Start) {
      Front = N;
      FrontPred = Pred;
    } else if (Rear == 0 && At == End) {
      Rear = N;
    }
    if (Front != 0 && Rear != 0) break;
  }

  if (Front != 0) {
    // The block becomes the front neighbour's whole new extent.
    FreeNode& F = T.Nodes[Front];
    F.Size = uint16_t(F.Size + Size);
    P = F.Addr;
    Size = F.Size;
  }
  if (Rear != 0) {
    FreeNode& R = T.Nodes[Rear];
    R.Size = uint16_t(R.Size + Size);
    R.Addr = P;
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
    T.Nodes[N] = FreeNode{P, Size, T.Heads[Bucket]};
    T.Heads[Bucket] = N;
  }
  if (DropFront) DropNode(Front);
  P = Nil;
}

} // namespace VirtMem
