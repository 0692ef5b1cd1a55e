// Power-on builds every device afresh in a fixed order: memory first, since
// the vector table and everything after it lives there; the EMS board last,
// since its driver hooks a vector of the finished table.
#include "pc/Machine.h"

#include "host/Host.h"
#include "host/SignalPoint.h"
#include "pc/Devices.h"
#include "pc/EmsBoard.h"
#include "pc/Heap.h"
#include "pc/RealMemory.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace pc {

namespace {

struct MachineState {
  bool On = false;
  MachineProfile Profile;
};

MachineState Machine;

} // namespace

void PowerOn(const MachineProfile& P) {
  if (Machine.On) PowerOff();
  if (P.HeapBytes % kHeapUnit != 0 || P.HeapBytes > kHeapMax) {
    std::fprintf(stderr, "PowerOn: heap of %u bytes is not a multiple of %u at most %u\n",
                 unsigned(P.HeapBytes), unsigned(kHeapUnit), unsigned(kHeapMax));
    std::abort();
  }
  // The clock has its start before the PC is marked on: an end signal's last
  // action reads it whenever the PC is on (the speaker renders up to it).
  ClockPowerOn(P.Turbo);
  std::atomic_signal_fence(std::memory_order_release);
  Machine = MachineState{true, P};
  host::SignalPoint("powered-on");
  // A failed write must come back to its caller as an error and become a
  // run-time error report, never end the process silently.
  host::IgnoreWriteSignals();
  host::HoldStandardStreams();
  RealMemoryOn();
  InterruptPowerOn();
  StaticDataPowerOn();
  HeapPowerOn(P.HeapBytes);
  DosPowerOn();
  SpeakerPowerOn();
  ConsolePowerOn(P.CaptureConsole);
  RandomPowerOn();
  if (P.Ems.Installed) EmsInstall(P.Ems);
}

void PowerOff() {
  if (!Machine.On) return;
  // Marked off first, so that a failure on the way down cannot start it again.
  Machine.On = false;
  EmsRemove();
  if (!Machine.Profile.SpeakerWav.empty()) SpeakerPowerOff(Machine.Profile.SpeakerWav);
  RealMemoryOff();
}

bool PoweredOn() {
  return Machine.On;
}

const MachineProfile& Profile() {
  return Machine.Profile;
}

} // namespace pc
