// The rare parts of page access: the stamp reset of the clock tick, and
// UnStay. The hot path, Deref, is inline in vmem/Deref.h; the stamp rules
// are with the paging's state in vmem/PagingState.h.
#include "vmem/Deref.h"
#include "vmem/Diagnostics.h"
#include "vmem/PagingState.h"
#include "vmem/RefHooks.h"
#include "vmem/TraceHooks.h"
#include "vmem/VictimIndex.h"

namespace VirtMem {

void detail::ResetStamps() {
  for (uint16_t I = 0; I < ListCount; ++I) {
    PageFrame* F = ListFrame(I).Host();
    if (!IsStayed(*F)) F->LastUse = 0;
    SetStampCopy(I, F->LastUse);
  }
  // The clock restarts with the stamps, so it never reaches StayedStamp and
  // the reset does not repeat on every later tick.
  UseClock = 0;
}

// UnStay, and with OwnStay also the stay of page 0 under which the
// allocator's table lives: that one only shut-down undoes.
void UnStayPage(VirtualPtr P, bool OwnStay) {
  Tick();
  if (host::RefsWriting) [[unlikely]]
    RecordTick();
  // Page 0 holds the stayed table; undoing one of its stays would unpin it.
  if (P == Nil) {
    Report(Diag::UnStayingNull);
    return;
  }
  const uint16_t Page = PageOf(P);
  PageSlot& Slot = Slots[Page % SlotCount];
  if (Slot.Frame.IsNil()) {
    ReportWithLine(Diag::StayedPageNil, Page);
    return;
  }
  PageFrame* F = Slot.Frame.Host();
  if (!IsConventional(*F)) Report(Diag::UnStayingEms);
  // Page 0 unpinned while Table points into its frame would let the next
  // Possess or Depossess write the table into whatever page the frame holds.
  if (Page == 0 && !OwnStay && F->StayCount <= 1) {
    Report(Diag::NotStayed, Page, "");
    return;
  }
  if (host::RefsWriting) [[unlikely]]
    RecordUnStay(Page);
  F->StayCount = int16_t(F->StayCount - 1);
  if (F->StayCount < 0) Report(Diag::NotStayed, Page, "");
  if (F->StayCount > 0) return;
  if (host::TraceWriting) [[unlikely]]
    TraceUnStay(*F);
  // Set outright, not raised: the frame competes for reuse from now on.
  F->LastUse = F->Dirty ? UseClock + DirtyBonus : UseClock;
  SetStampCopy(Copies.PositionOfSlot[Page % SlotCount], F->LastUse);
}

void UnStay(VirtualPtr P) {
  UnStayPage(P, false);
}

} // namespace VirtMem
