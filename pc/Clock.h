// The machine clock and the millisecond delay.
#pragma once

#include <cstdint>

namespace pc {

// Milliseconds since power-on: real time, or the virtual clock in turbo mode.
uint64_t NowMs();
// Waits Ms milliseconds; on the virtual clock it advances the clock at once.
void Delay(uint32_t Ms);
// Host nanoseconds the delays have slept since power-on (0 on the virtual
// clock), so that a timed stretch can leave the PC's waits out.
uint64_t SleptNanos();

} // namespace pc
