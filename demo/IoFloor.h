// vmstress's report of the swap file's disk traffic: the time its reads and
// writes took on the host, and their share of the run on the PC, so that a
// user sees how far the manager is from its own I/O.
#pragma once

#include <string>

namespace VmStress {

// Before the manager starts: its swap file is to be timed.
void TimeSwapFile();
// After start-up: the timing counts from here.
void StartIoTiming();
// Stops the timing; the line that reports it against a run of RunSeconds.
std::string IoFloorLine(double RunSeconds);

} // namespace VmStress
