// The swap file's line of vmstress: the timing that pc/FileTime.h keeps, put in words.
#include "demo/IoFloor.h"

#include "pc/FileTime.h"
#include "vmem/VirtMem.h"

#include <cstdio>

namespace VmStress {

void TimeSwapFile() {
  pc::TimeFile(VirtMem::SwapFileName);
}

void StartIoTiming() {
  pc::ClearFileTimes();
}

std::string IoFloorLine(double RunSeconds) {
  // The figures are copied out before the next call ends the timing.
  const pc::FileTimes T = pc::TimedFileFigures();
  pc::TimeFile(nullptr);
  const double Seconds = double(T.ReadNanos + T.WriteNanos) / 1e9;
  char Buf[200];
  // A run of zero or negative length prints 0% instead of dividing by it; 0.5 s of I/O in a 2 s
  // run prints 25%. The overhead shown counts two clock reads for each timed call.
  std::snprintf(Buf, sizeof Buf,
                "  swap file: %llu reads, %llu writes in %.3f s, %.0f%% of the run "
                "(timing adds about %.0f ns a call)",
                static_cast<unsigned long long>(T.Reads), static_cast<unsigned long long>(T.Writes),
                Seconds, RunSeconds > 0 ? 100.0 * Seconds / RunSeconds : 0.0,
                2 * pc::ClockReadCost());
  return Buf;
}

} // namespace VmStress
