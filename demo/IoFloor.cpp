// The swap file's line of vmstress: the timing that pc/FileTime.h keeps, put in words.
#include "demo/IoFloor.h"

#include "vmem/VirtMem.h"

#include <cstdio>

namespace VmStress {

void TimeSwapFile() {
  pc::TimeFile(VirtMem::SwapFileName);
}

void StartIoTiming() {
  pc::ClearFileTimes();
}

std::string IoLine(const pc::FileTimes& T, double RunSeconds, double TimingNanos) {
  const double Seconds = double(T.ReadNanos + T.WriteNanos) / 1e9;
  char Buf[200];
  std::snprintf(Buf, sizeof Buf,
                "  swap file: %llu reads, %llu writes in %.3f s, %.0f%% of the run "
                "(every write and 1 read in %u timed, adding about %.1f ns a transfer)",
                static_cast<unsigned long long>(T.Reads), static_cast<unsigned long long>(T.Writes),
                Seconds, RunSeconds > 0 ? 100.0 * Seconds / RunSeconds : 0.0, pc::kTimedEvery,
                TimingNanos);
  return Buf;
}

std::string IoFloorLine(double RunSeconds) {
  const pc::FileTimes T = pc::TimedFileFigures();
  // T is already a copy by now, so the line reports the figures as they stood before the timing
  // stopped.
  pc::TimeFile(nullptr);
  // All writes are timed but only one read in kTimedEvery, so this counts the transfers that paid
  // for the clock. With 1 in 8, 100 writes and 800 reads would make 200.
  const double Timed = double(T.Writes) + double(T.Reads) / pc::kTimedEvery;
  const uint64_t All = T.Reads + T.Writes;
  // Two clock reads per timed transfer, spread over all transfers; without any, 0 avoids the
  // division.
  return IoLine(T, RunSeconds, All == 0 ? 0.0 : 2 * pc::ClockReadCost() * Timed / double(All));
}

} // namespace VmStress
