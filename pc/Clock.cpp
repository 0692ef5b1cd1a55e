// The machine clock: real elapsed time, or a virtual clock that only delays
// move, so that a turbo run or a test never waits.
#include "pc/Clock.h"

#include "host/Host.h"
#include "pc/Devices.h"

#include <chrono>

namespace pc {

namespace {

struct ClockState {
  bool Virtual = false;
  uint64_t VirtualMs = 0;
  std::chrono::steady_clock::time_point Start;
  uint64_t SleptNs = 0;
};

ClockState Clock;

} // namespace

void ClockPowerOn(bool Virtual) {
#if defined(__EMSCRIPTEN__)
  // In a browser a delay could only spin the page's worker, so the clock is
  // always virtual there.
  Virtual = true;
#endif
  Clock = ClockState{Virtual, 0, std::chrono::steady_clock::now(), 0};
}

uint64_t NowMs() {
  if (Clock.Virtual) return Clock.VirtualMs;
  auto Elapsed = std::chrono::steady_clock::now() - Clock.Start;
  return uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(Elapsed).count());
}

void Delay(uint32_t Ms) {
  if (Clock.Virtual) {
    Clock.VirtualMs += Ms;
    return;
  }
  const auto Before = std::chrono::steady_clock::now();
  host::Sleep(Ms);
  Clock.SleptNs += uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                std::chrono::steady_clock::now() - Before)
                                .count());
}

uint64_t SleptNanos() {
  return Clock.SleptNs;
}

} // namespace pc
