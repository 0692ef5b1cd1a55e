// Block release: the block goes back to the table and joins the free blocks
// of its own page that end where it starts (the front neighbour) and start
// where it ends (the rear neighbour). Offsets are compared exactly, so blocks
// of different pages never join, even where one ends at offset 8192 and the
// next page's begins at 0. All neighbours of a block stand on one list: its
// page's bucket.
//
// The rear neighbour is looked for after the front one has grown, from the
// head of the list again. Only blocks of 0 bytes make this matter: a free
// block of 0 bytes at the released block's start, released with 0 bytes, is
// both its front and its rear neighbour, and so leaves the list.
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
  const uint16_t Bucket = Page % BucketCount;

  // Step 3: the first node of the page that ends where the block starts.
  uint16_t Front = 0, FrontPred = 0;
  for (uint16_t Pred = 0, N = T.Heads[Bucket]; N != 0; Pred = N, N = T.Nodes[N].Next) {
    const FreeNode& F = T.Nodes[N];
    if (PageOf(F.Addr) == Page && uint32_t(OffsetOf(F.Addr)) + F.Size == OffsetOf(P)) {
      Front = N;
      FrontPred = Pred;
      break;
    }
  }
  if (Front != 0) {
    // The block becomes the front neighbour's whole new extent.
    FreeNode& F = T.Nodes[Front];
    F.Size = uint16_t(F.Size + Size);
    P = F.Addr;
    Size = F.Size;
  }
  // Step 4: the first node of the page that starts where the block ends.
  const uint32_t End = uint32_t(OffsetOf(P)) + Size;
  uint16_t Rear = 0;
  for (uint16_t N = T.Heads[Bucket]; N != 0; N = T.Nodes[N].Next) {
    const FreeNode& R = T.Nodes[N];
    if (PageOf(R.Addr) == Page && OffsetOf(R.Addr) == End) {
      Rear = N;
      break;
    }
  }
  // The rear neighbour now spans the front one's space too.
  const bool DropFront = Front != 0 && Rear != 0;
  if (Rear != 0) {
    FreeNode& R = T.Nodes[Rear];
    R.Size = uint16_t(R.Size + Size);
    R.Addr = P;
    if (DropFront) {
      if (FrontPred == 0)
        T.Heads[Bucket] = T.Nodes[Front].Next;
      else
        T.Nodes[FrontPred].Next = T.Nodes[Front].Next;
    }
  }
  // Step 5: NewNode may reclaim a node off this very list: read the head after it.
  if (Front == 0 && Rear == 0) {
    const uint16_t N = NewNode();
    T.Nodes[N] = FreeNode{P, Size, T.Heads[Bucket]};
    T.Heads[Bucket] = N;
  }
  if (DropFront) DropNode(Front);
  P = Nil;
}

} // namespace VirtMem
