// The timing of one file's transfers: monotonic clock readings around one in
// kTimedEvery of them, scaled to all.
#include "pc/FileTime.h"

#include <cstring>
#include <string>
#include <time.h>

namespace pc {

namespace {

// Per direction (0 reads, 1 writes): the transfers, those timed, their time.
struct Way {
  uint64_t Calls = 0;
  uint64_t Timed = 0;
  uint64_t Nanos = 0;
};
Way Ways[2];
std::string TimedName; // empty: no file is to be timed

uint64_t Scaled(const Way& W) {
  return W.Timed == 0 ? 0 : uint64_t(double(W.Nanos) * double(W.Calls) / double(W.Timed));
}

} // namespace

uint64_t ClockNanos() {
  timespec T{};
  clock_gettime(CLOCK_MONOTONIC, &T);
  return uint64_t(T.tv_sec) * 1000000000u + uint64_t(T.tv_nsec);
}

void TimeFile(const char* Name) {
  TimedName = Name != nullptr ? Name : "";
  TimedFd = -1;
  ClearFileTimes();
}

void ClearFileTimes() {
  Ways[0] = Ways[1] = Way{};
}

FileTimes TimedFileFigures() {
  return FileTimes{Ways[0].Calls, Ways[1].Calls, Scaled(Ways[0]), Scaled(Ways[1])};
}

void FileTimeCreated(const char* Name, int Fd) {
  if (!TimedName.empty() && TimedName == Name) TimedFd = Fd;
}

void FileTimeClosed(int Fd) {
  if (Fd == TimedFd) TimedFd = -1;
}

bool TimeThisCall(bool IsWrite) {
  return Ways[IsWrite].Calls++ % kTimedEvery == 0;
}

void AddFileTime(bool IsWrite, uint64_t Nanos) {
  ++Ways[IsWrite].Timed;
  Ways[IsWrite].Nanos += Nanos;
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
