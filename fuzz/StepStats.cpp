/*
 * Accumulates a step count in file-wide state and reports it with its rate when the process exits.
 */
#include "fuzz/StepStats.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace fuzzstats {

namespace {

const char* Label = "steps";
uint64_t Steps = 0;
std::chrono::steady_clock::time_point Started;

void Print() {
  const double Seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - Started).count();
  std::fprintf(stderr, "stat::%s: %llu\nstat::%s_per_sec: %.0f\n", Label,
               static_cast<unsigned long long>(Steps), Label,
               Seconds > 0 ? double(Steps) / Seconds : 0.0);
}

} // namespace

void PrintStepsAtExit(const char* Name) {
  Label = Name;
  Started = std::chrono::steady_clock::now();
  // An exit handler takes no arguments, so Print reads the label, count and start time from the
  // statics above.
  std::atexit(Print);
}

void AddSteps(uint64_t N) {
  Steps += N;
}

} // namespace fuzzstats
