// The timing of one file's host calls: monotonic clock readings around each.
#include "pc/FileTime.h"

#include "host/Descriptor.h"

#include <cstring>
#include <string>

namespace pc {

namespace {

FileTimes Figures;
std::string TimedName; // empty: no file is to be timed

} // namespace

uint64_t ClockNanos() {
  return uint64_t(host::MonotonicNs());
}

void TimeFile(const char* Name) {
  TimedName = Name != nullptr ? Name : "";
  TimedFd = -1;
  Figures = FileTimes{};
}

void ClearFileTimes() {
  Figures = FileTimes{};
}

const FileTimes& TimedFileFigures() {
  return Figures;
}

void FileTimeCreated(const char* Name, int Fd) {
  if (!TimedName.empty() && TimedName == Name) TimedFd = Fd;
}

void FileTimeClosed(int Fd) {
  if (Fd == TimedFd) TimedFd = -1;
}

void AddFileTime(bool IsWrite, uint64_t Nanos) {
  if (IsWrite) {
    ++Figures.Writes;
    Figures.WriteNanos += Nanos;
  } else {
    ++Figures.Reads;
    Figures.ReadNanos += Nanos;
  }
}

double ClockReadCost() {
  constexpr int kReadings = 20000;
  const uint64_t Start = ClockNanos();
  uint64_t Last = Start;
  for (int I = 0; I < kReadings; ++I)
    Last = ClockNanos();
  return double(Last - Start) / kReadings;
}

} // namespace pc
