// Page replacement: least recently used by the frames' stamps. A dirty frame is
// stamped DirtyBonus ticks ahead, so it is given up only after clean frames
// idle up to 511 ticks longer; a stayed frame (StayedStamp) never, since giving
// it away would move a page under a caller's pointer.
#include "pc/Files.h"
#include "pc/RunError.h"
#include "vmem/Deref.h"
#include "vmem/Diagnostics.h"
#include "vmem/EmsFrames.h"
#include "vmem/PagingState.h"
#include "vmem/TraceHooks.h"
#include "vmem/VictimIndex.h"

#include <cassert>

namespace VirtMem {

void detail::SwapIn(int16_t Page) {
  // Step 1: choose the victim, the frame with the smallest stamp, the first in
  // list order among equals; the index of frames in list order finds it.
  const uint16_t At = OldestEntry();
  const pc::FarPtr<PageFrame> VPtr = ListFrame(At);
  PageFrame* V = VPtr.Host();
  // Steps 2 and 3: a stayed victim means every frame is stayed.
  if (IsStayed(*V)) {
    Report(Diag::StaticOverflow);
    if (V->StayCount != 0) Report(Diag::StayCountIs, V->StayCount, ".");
    pc::RunError(pc::kHeapOverflow, "SwapIn");
  }
  if (V->StayCount != 0) Report(Diag::StayCountIs, V->StayCount, ".");
  // Step 4: an EMS frame's bytes are reachable only while its page is mapped.
  if (!IsConventional(*V)) MapEmsFrame(uint16_t(V->EmsPage));
  // Step 5: write back, straight from the frame.
  if (V->Dirty) pc::FileWriteAt(SwapFile, uint16_t(V->PageNo), V->Memory);
  ++Counts.PageIns;
  if (V->Dirty) ++Counts.WriteBacks;
  if (host::TraceWriting) [[unlikely]]
    TracePageIn(*V, Page);
  // Step 6: the old page now lives only in the swap file.
  PageSlot& Old = Slots[uint16_t(V->PageNo) % SlotCount];
  assert(Old.Frame == VPtr && SlotHolds(uint16_t(V->PageNo)));
  Old.Frame = pc::FarPtr<PageFrame>::Nil();
  Old.Owned = 1;
  // Step 7: read the new page straight into the frame.
  pc::FileReadAt(SwapFile, uint16_t(Page), V->Memory);
  // Step 8: attach it.
  PageSlot& New = Slots[uint16_t(Page) % SlotCount];
  New.Frame = VPtr;
  New.Owned = 1;
  // Step 9: the caller stamps on top of this.
  V->PageNo = Page;
  V->Dirty = 0;
  V->LastUse = UseClock;
  SetPageInStamp(At, UseClock);
  Copies.PositionOfSlot[uint16_t(Page) % SlotCount] = At;
  V->StayCount = 0;
  assert(SlotHolds(uint16_t(Page)));
}

} // namespace VirtMem
