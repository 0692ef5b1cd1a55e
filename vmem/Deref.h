// The hot path: Deref of a resident page in a conventional frame is the clock
// tick, one slot lookup, the dirty flag and the stamp, which the victim index
// copies. Everything rarer (the stamp reset, paging, EMS frames) is out of
// line.
#pragma once

#include "vmem/VirtMem.h"

namespace VirtMem {

// The state that the hot path touches, and its out-of-line parts: here only
// because Deref is inline. Not for callers; the rest is in vmem/Internal.h.
namespace Internal {

extern PageSlot Slots[SlotCount];
extern int32_t UseClock;
extern int32_t ClockLimit;
extern bool PoolDrawn; // a trace draws the frame pool
// The victim index's copy of each frame's stamp, by list position, and the
// list position of each resident page's frame, by slot (vmem/VictimIndex.h);
// one record, so that the hot path finds both from one address.
struct StampCopies {
  int32_t Stamps[SlotCount];
  uint16_t PositionOfSlot[SlotCount];
};
extern StampCopies Copies;

void ResetStamps();
void SwapIn(int16_t Page);
// F is the descriptor that FP points at, already resolved.
void DerefEms(pc::FarPtr<PageFrame> FP, PageFrame* F);
// The trace's marks of a stay, after the count is raised, and of the first
// write to a clean page, after its flag is set (vmem/TraceHooks.cpp).
void TraceStay(const PageFrame& F);
void TraceDirty(const PageFrame& F);

} // namespace Internal

// One clock tick; past ClockLimit every unstayed stamp and the clock restart at 0.
inline void Tick() {
  if (++Internal::UseClock > Internal::ClockLimit) [[unlikely]]
    Internal::ResetStamps();
}

inline pc::FarBytes Deref(uint16_t Page, uint16_t Offset, AccessMode Mode) {
  using namespace Internal;
  // The clock is kept in a local: the byte stores below may alias any global,
  // and reloading it after them costs more than the whole lookup.
  int32_t Clock = ++UseClock;
  if (Clock > ClockLimit) [[unlikely]] {
    ResetStamps();
    Clock = UseClock;
  }
  PageSlot& Slot = Slots[Page % SlotCount];
  pc::FarPtr<PageFrame> FP = Slot.Frame;
  if (FP.IsNil()) [[unlikely]] {
    SwapIn(int16_t(Page));
    FP = Slot.Frame;
  }
  PageFrame* F = FP.Host();
  // Read before the byte stores below, for the same reason as the clock.
  int32_t& Copy = Copies.Stamps[Copies.PositionOfSlot[Page % SlotCount]];
  uint8_t Dirty = F->Dirty;
  // Only the first write to a clean page may look at the trace.
  if (Mode != amRead && !Dirty) [[unlikely]] {
    F->Dirty = Dirty = 1;
    if (PoolDrawn) [[unlikely]]
      TraceDirty(*F);
  }
  if (Mode == amStay) {
    F->LastUse = StayedStamp;
    Copy = StayedStamp;
    F->StayCount = int16_t(F->StayCount < 0 ? 1 : F->StayCount + 1);
    if (PoolDrawn) [[unlikely]]
      TraceStay(*F);
  } else {
    const int32_t Stamp = Dirty ? Clock + DirtyBonus : Clock;
    if (Stamp > F->LastUse) F->LastUse = Copy = Stamp;
  }
  if (!IsConventional(*F)) [[unlikely]]
    DerefEms(FP, F);
  return F->Memory + Offset;
}

} // namespace VirtMem
