// What the trace's tests may replace: the clock its moments are read from.
// Not for the programs.
#pragma once

#include <cstdint>

namespace host {

// Nanoseconds since the trace began.
using ClockReading = uint64_t (*)();

// From now on the trace reads its moments from Clock (null: the host's
// monotonic clock again); it must be async-signal-safe.
void UseTraceClock(ClockReading Clock);

} // namespace host
