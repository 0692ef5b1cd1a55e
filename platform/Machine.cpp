// Power-on builds every device afresh in a fixed order: memory first, since
// the vector table and everything after it lives there; the EMS board last,
// since its driver hooks a vector of the finished table.
#include "platform/Machine.h"

#include "platform/Devices.h"
#include "platform/EmsBoard.h"
#include "platform/RealMemory.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

namespace pc {

namespace {

struct MachineState {
  bool On = false;
  MachineProfile Profile;
};

MachineState Machine;

// A closed standard stream keeps its number: the PC's own files, opened
// next, would take it and receive the console's text. Read-only /dev/null
// there fails every write with EBADF, as the closed stream would.
void HoldClosedStreams() {
  for (int Fd = STDIN_FILENO; Fd <= STDERR_FILENO; ++Fd) {
    if (::fcntl(Fd, F_GETFD) >= 0 || errno != EBADF) continue;
    const int Null = ::open("/dev/null", O_RDONLY);
    if (Null >= 0 && Null != Fd) {
      ::dup2(Null, Fd);
      ::close(Null);
    }
  }
}

} // namespace

void PowerOn(const MachineProfile& P) {
  if (Machine.On) PowerOff();
  if (P.HeapBytes % 8 != 0 || P.HeapBytes > kHeapMax) {
    std::fprintf(stderr, "PowerOn: heap of %u bytes is not a multiple of 8 at most %u\n",
                 unsigned(P.HeapBytes), unsigned(kHeapMax));
    std::abort();
  }
  Machine = MachineState{true, P};
  // A failed write must come back to its caller as an error and become a
  // run-time error report, never end the process silently. A browser has no
  // signals to ignore.
#if !defined(__EMSCRIPTEN__)
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
#endif
  HoldClosedStreams();
  RealMemoryOn();
  InterruptPowerOn();
  StaticDataPowerOn();
  HeapPowerOn(P.HeapBytes);
  DosPowerOn();
  ClockPowerOn(P.Turbo);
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
