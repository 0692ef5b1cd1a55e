// The hot path of the manager's interface: Deref, inline, since a program
// calls it for every access to virtual memory. A resident page in a
// conventional frame costs the clock tick, one slot lookup, the dirty flag
// and the stamp; everything rarer (the stamp reset, a page fault, an EMS
// frame's mapping, the trace's mark of a first write) is out of line.
#pragma once

#include "vmem/VirtMem.h"
#include "vmem/detail/DerefState.h"

namespace VirtMem {

namespace detail {

// The end of a Deref once its frame is resident and its dirty flag set as the
// mode asks: the stamp, the stay and an EMS frame's mapping. Inline both in
// Deref and in the traced first write below, so that the two end alike.
[[gnu::always_inline]] inline void StampFrame(uint16_t Page, AccessMode Mode, int32_t Clock,
                                              pc::FarPtr<PageFrame> FramePtr, PageFrame* Frame) {
  int32_t& Copy = Hot::Copies.Stamps[Hot::Copies.PositionOfSlot[Page % SlotCount]];
  if (Mode == amStay) {
    Frame->LastUse = StayedStamp;
    Copy = StayedStamp;
    Frame->StayCount = int16_t(Frame->StayCount < 0 ? 1 : Frame->StayCount + 1);
    if (Hot::PoolDrawn) [[unlikely]]
      TraceStay(*Frame);
  } else {
    const int32_t Stamp = Frame->Dirty ? Clock + DirtyBonus : Clock;
    if (Stamp > Frame->LastUse) Frame->LastUse = Copy = Stamp;
  }
  if (!IsConventional(*Frame)) [[unlikely]]
    DerefEms(FramePtr, Frame);
}

// The first write to a clean page while a trace draws the pool: the flag,
// the trace's mark, then the rest of the Deref but its result. Out of line,
// so that only the frame outlives a call on the write's fast path: with the
// mark inline, the frame's far pointer and its stamp's position each held a
// register across the call, and a caller's loop lost registers of its own.
[[gnu::noinline, gnu::cold]] inline void
StampTracedWrite(uint16_t Page, int32_t Clock, pc::FarPtr<PageFrame> FramePtr, PageFrame* Frame) {
  Frame->Dirty = 1;
  TraceDirty(*Frame);
  StampFrame(Page, amWrite, Clock, FramePtr, Frame);
}

} // namespace detail

// A far pointer to byte Offset of Page, whose bytes the caller may read, and
// under amWrite or amStay also write. Brings the page in from the swap file
// when it is not resident, which may write another page back first.
//
// REQUIRES: the manager started (InitVirtual) and not ended; Page is the page
// of a block that Possess handed out (PageOf of its pointer), so at most the
// highest page in existence (ShapeOfPool().Pages - 1); Offset < PageSize.
// Nothing is checked here, for speed: a page past the highest ends the run
// with a run-time error of the swap file, and a page of SlotCount or more
// gives the bytes of another page.
//
// The pointer is valid until the next call of Deref or Possess; under amStay
// until the matching UnStay. It points into memory the manager owns.
inline pc::FarBytes Deref(uint16_t Page, uint16_t Offset, AccessMode Mode) {
  using detail::Hot;
  // The clock is kept in a local: the byte stores below may alias any global,
  // and reloading it after them costs more than the whole lookup.
  int32_t Clock = ++Hot::UseClock;
  if (Clock > Hot::ClockLimit) [[unlikely]] {
    // Through memory: an argument register would keep Page in another one
    // on the fast path too.
    Hot::Passing = detail::PassingUse{Page, Mode};
    Clock = detail::ClockPassed();
  }
  detail::PageSlot& Slot = Hot::Slots[Page % SlotCount];
  pc::FarPtr<detail::PageFrame> FramePtr = Slot.Frame;
  if (FramePtr.IsNil()) [[unlikely]] {
    detail::SwapIn(int16_t(Page));
    FramePtr = Slot.Frame;
  }
  detail::PageFrame* Frame = FramePtr.Host();
  // Only the first write to a clean page may look at the trace. A stay
  // marks it here: its path calls TraceStay anyway, and the call out of line
  // would keep Page in a register of the stay's fast path.
  bool Stamped = false;
  if (Mode != amRead && !Frame->Dirty) [[unlikely]] {
    if (Mode == amWrite && Hot::PoolDrawn) [[unlikely]] {
      detail::StampTracedWrite(Page, Clock, FramePtr, Frame);
      Stamped = true;
    } else {
      Frame->Dirty = 1;
      if (Hot::PoolDrawn) [[unlikely]]
        detail::TraceDirty(*Frame);
    }
  }
  if (!Stamped) detail::StampFrame(Page, Mode, Clock, FramePtr, Frame);
  return Frame->Memory + Offset;
}

} // namespace VirtMem
