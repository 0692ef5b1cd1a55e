// vmstress's report of the swap file's disk traffic: the time its reads and
// writes took on the host, and their share of the run on the PC, so that a
// user sees how far the manager is from its own I/O.
#pragma once

#include "pc/FileTime.h"

#include <string>

namespace VmStress {

// Before the manager starts: its swap file is to be timed.
void TimeSwapFile();
// After start-up: the timing counts from here.
void StartIoTiming();
// Stops the timing; the line that reports it against a run of RunSeconds.
std::string IoFloorLine(double RunSeconds);
// The line for figures T against a run of RunSeconds, with TimingNanos the
// timing's own cost per transfer: the time of the reads and the writes
// together, and its share of the run in percent.
std::string IoLine(const pc::FileTimes& T, double RunSeconds, double TimingNanos);

} // namespace VmStress
