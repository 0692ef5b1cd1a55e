// Block release: the block goes back to the table and joins the free blocks
// of its own page that end where it starts (the front neighbour) and start
// where it ends (the rear neighbour). Offsets are compared exactly, so blocks
// of different pages never join, even where one ends at offset 8192 and the
// next page's begins at 0. All neighbours of a block stand on one list: its
// page's bucket, and the edge maps find them there by page and offset.
//
// The rear neighbour is looked for after the front one has grown, as a second
// walk from the list's head would find it. Only blocks of 0 bytes make this
// matter: a free block of 0 bytes at the released block's start, released
// with 0 bytes, is both its front and its rear neighbour, and so leaves the
// list.
#include "vmem/AllocTable.h"
#include "vmem/Diagnostics.h"
#include "vmem/FreeIndex.h"

#include <cassert>

namespace VirtMem {

void Depossess(VirtualPtr& P, uint16_t Size) {
  // A block larger than a page would overlap other blocks: nothing is recorded.
  if (Size > PageSize) {
    Report(Diag::TooLargeBlock);
    P = Nil;
    return;
  }
  assert(TableIsPinned());
  FreeTable& T = *Table;
  const uint16_t Page = PageOf(P);
  const uint16_t Bucket = Page % BucketCount;

  // Steps 3 and 4 look for the neighbours; the block becomes the front
  // neighbour's whole new extent.
  const uint32_t End = uint32_t(OffsetOf(P)) + Size;
  uint16_t Front = 0, Rear = 0;
  FindNeighbours(T, Page, OffsetOf(P), End, Front, Rear);
  if (Front != 0) {
    const FreeNode& F = T.Nodes[Front];
    ResizeFree(T, Bucket, Front, F.Addr, uint16_t(F.Size + Size));
    P = F.Addr;
    Size = F.Size;
    // Only a size past 65535, which no valid release reaches, moves the end.
    if (uint32_t(OffsetOf(P)) + Size != End)
      Rear = FirstStartingAt(T, Page, uint32_t(OffsetOf(P)) + Size);
  }
  // Step 4: the rear neighbour now spans the front one's space too.
  if (Rear != 0) {
    ResizeFree(T, Bucket, Rear, P, uint16_t(T.Nodes[Rear].Size + Size));
    if (Front != 0) UnlinkFree(T, Bucket, Front);
  }
  // Step 5: the new node may be reclaimed off this very list; the push reads
  // the head after it.
  if (Front == 0 && Rear == 0) PushNewBlock(T, P, Size);
  // Step 6.
  if (Front != 0 && Rear != 0) DropNode(Front);
  P = Nil;
}

} // namespace VirtMem
