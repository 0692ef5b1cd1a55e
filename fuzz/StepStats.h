// A figure beside libFuzzer's final statistics: the steps that the inputs
// ran (operations of the manager, calls of the driver) and their rate over
// the whole run, printed at exit as "stat::NAME: N" and "stat::NAME_per_sec".
#pragma once

#include <cstdint>

namespace fuzzstats {

// REQUIRES: called once, from LLVMFuzzerInitialize. Name lives to the exit.
void PrintStepsAtExit(const char* Name);
void AddSteps(uint64_t N);

} // namespace fuzzstats
