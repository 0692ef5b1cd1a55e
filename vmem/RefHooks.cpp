// The recording's side of the clock: the limit held while recording, and the
// rare branches of Deref and of the tick, which record and then reset the
// stamps where the real limit says.
#include "vmem/RefHooks.h"

#include "host/RefForm.h"
#include "host/RefWriter.h"
#include "vmem/Deref.h"

namespace VirtMem {

namespace {

// Below every clock value: each tick takes the rare branch.
constexpr int32_t kRecordingLimit = -1;

int32_t RealLimit = InitialClockLimit; // the limit while ClockLimit is held
bool Holding = false;                  // ClockLimit is held at kRecordingLimit

// Past the real limit, the reset of the stamps, recorded first.
void PassLimit() {
  // A recording that stopped (its file failed) gives the limit back.
  if (Holding && !host::RefsWriting) {
    ClockLimit = RealLimit;
    Holding = false;
  }
  if (UseClock <= (Holding ? RealLimit : ClockLimit)) return;
  if (Holding) host::RefsRecord(host::refs::kReset);
  ResetStamps();
}

} // namespace

int32_t ClockLimitInForce() {
  return Holding && host::RefsWriting ? RealLimit : ClockLimit;
}

void SetClockLimitInForce(int32_t Limit) {
  (Holding && host::RefsWriting ? RealLimit : ClockLimit) = Limit;
}

void detail::TickPassed() {
  PassLimit();
}

int32_t detail::ClockPassed() {
  PassLimit();
  if (Holding) {
    const uint16_t Page = Hot::Passing.Page;
    const AccessMode Mode = Hot::Passing.Mode;
    const uint16_t Kind = Mode == amRead   ? host::refs::kRead
                          : Mode == amStay ? host::refs::kStay
                                           : host::refs::kWrite;
    // The slot's page: what the policy sees of a page number past the slots.
    host::RefsRecord(uint16_t(Kind | Page % SlotCount));
  }
  return UseClock;
}

void RefsStartUp(uint16_t Conventional, uint16_t Ems) {
  if (!host::RefsFileOpen()) return;
  host::RefsBegin(Conventional, Ems, uint16_t(Conventional + Ems));
  if (!host::RefsWriting) return;
  RealLimit = ClockLimit;
  ClockLimit = kRecordingLimit;
  Holding = true;
}

void RefsShutDown() {
  if (!Holding) return;
  host::RefsEnd(host::refs::kShutDown);
  ClockLimit = RealLimit;
  Holding = false;
}

void RecordTick() {
  if (Holding) host::RefsTick();
}

void RecordUnStay(uint16_t Page) {
  if (Holding) host::RefsRecord(uint16_t(host::refs::kUnStay | Page));
}

void RecordGrowth(int16_t H) {
  if (Holding) host::RefsRecord(uint16_t(host::refs::kGrowth | uint16_t(H)));
}

} // namespace VirtMem
