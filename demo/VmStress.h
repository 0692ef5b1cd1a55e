// A workload for the manager: a linked list of records spread over many more
// pages than there are frames, walked, updated and partly released at random,
// then verified record by record. The same workload runs on plain host memory
// as the upper bound that the manager is judged against.
#pragma once

#include <cstdint>

namespace VmStress {

struct StressPlan {
  uint32_t Records; // records in the list at the start
  uint32_t Seed;    // of the workload's own random sequence
};

struct StressResult {
  uint64_t Operations; // record visits, updates, releases and inserts
  double Seconds;      // host time of the workload, start-up and the PC's delays excluded
  uint32_t Live;       // records in the list at the end
  uint32_t Bad;        // records that failed verification (0: all good)
  bool OutOfMemory;    // an allocation was refused
  uint16_t Refused;    // the size of that allocation, 0 when none was refused
};

// REQUIRES: the manager is started. Runs the plan in virtual memory.
StressResult RunOnPc(const StressPlan& Plan);
// The same plan, with malloc and plain pointers.
StressResult RunOnHost(const StressPlan& Plan);

} // namespace VmStress
