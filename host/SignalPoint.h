// Points of a run where a test stops it with a signal, so that the windows
// between two steps of the start-up are tried on purpose, not by chance.
#pragma once

namespace host {

// The program has reached Point. In the builds that carry the tests, when
// the environment holds TAVEMOR_SIGNAL_AT=Point:N, the run raises signal N
// on itself here; in every other build, and otherwise, nothing happens.
void SignalPoint(const char* Point);

} // namespace host
