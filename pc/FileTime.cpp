// The timing of one file's transfers: time-stamp readings around every write
// and around one read in kTimedEvery, drawn at random, scaled to all reads.
#include "pc/FileTime.h"

#include "host/Descriptor.h"

#include <algorithm>
#include <cstring>
#include <string>
#if defined(__x86_64__) || defined(__i386__)
#include <x86intrin.h>
#endif

namespace pc {

namespace {

// Per direction (0 reads, 1 writes): the transfers, those timed and their
// ticks.
struct Way {
  uint64_t Calls = 0;
  uint64_t Timed = 0;
  uint64_t Ticks = 0;
  uint32_t Gap = 0; // transfers until the next timed one
};
Way Ways[2];
std::string TimedName; // empty: no file is to be timed
uint32_t Draw = 0x9E3779B9u;
// The ticks' length in nanoseconds, taken against the monotonic clock over
// the span the figures cover.
uint64_t SpanNanos = 0, SpanTicks = 0;
// What one reading adds to a timed interval, taken off each: a timed
// transfer stands for the untimed ones, which have no readings.
double ReadingTicks = 0;

// The gaps between timed reads are drawn at random, 1 to 2 * kTimedEvery - 1,
// so that no pattern of the workload keeps falling on the timed ones or
// between them.
uint32_t NextGap() {
  Draw ^= Draw << 13;
  Draw ^= Draw >> 17;
  Draw ^= Draw << 5;
  return 1 + Draw % (2 * kTimedEvery - 1);
}

double Net(uint64_t Ticks, uint64_t Count) {
  return std::max(0.0, double(Ticks) - double(Count) * ReadingTicks);
}

double NanosPerTick() {
  const uint64_t Ticks = ClockTicks() - SpanTicks, Nanos = ClockNanos() - SpanNanos;
  return Ticks == 0 ? 1.0 : double(Nanos) / double(Ticks);
}

uint64_t Estimated(const Way& W, double Scale) {
  return W.Timed == 0 ? 0
                      : uint64_t(Net(W.Ticks, W.Timed) * double(W.Calls) / double(W.Timed) * Scale);
}

// The ticks that one reading costs, back to back.
double TicksPerReading() {
  constexpr int kReadings = 20000;
  const uint64_t Start = ClockTicks();
  uint64_t Last = Start;
  for (int I = 0; I < kReadings; ++I)
    Last = ClockTicks();
  return double(Last - Start) / kReadings;
}

} // namespace

uint64_t ClockNanos() {
  return uint64_t(host::MonotonicNs());
}

// The processor's time-stamp counter where there is one: less than half a
// clock reading's cost, and it does not wait for the copy before it to
// finish, as the monotonic clock's ordered reading does, which would make a
// timed transfer slower than the untimed ones it stands for.
uint64_t ClockTicks() {
#if defined(__x86_64__) || defined(__i386__)
  return __rdtsc();
#else
  return ClockNanos();
#endif
}

void TimeFile(const char* Name) {
  TimedName = Name != nullptr ? Name : "";
  TimedFd = -1;
  if (Name != nullptr) ReadingTicks = TicksPerReading();
  ClearFileTimes();
}

void ClearFileTimes() {
  Ways[0] = Ways[1] = Way{};
  SpanNanos = ClockNanos();
  SpanTicks = ClockTicks();
}

FileTimes TimedFileFigures() {
  const double Scale = NanosPerTick();
  return FileTimes{Ways[0].Calls, Ways[1].Calls, Estimated(Ways[0], Scale),
                   Estimated(Ways[1], Scale)};
}

void FileTimeCreated(const char* Name, int Fd) {
  // Names are compared as text, so another path to the same file does not match.
  if (!TimedName.empty() && TimedName == Name) TimedFd = Fd;
}

void FileTimeClosed(int Fd) {
  // The host reuses descriptor numbers; a stale one would time some later file.
  if (Fd == TimedFd) TimedFd = -1;
}

bool TimeThisCall(bool IsWrite) {
  Way& W = Ways[IsWrite];
  ++W.Calls;
  if (IsWrite) return true;
  if (W.Gap > 1) {
    --W.Gap;
    return false;
  }
  W.Gap = NextGap();
  return true;
}

void AddFileTime(bool IsWrite, uint64_t Ticks) {
  ++Ways[IsWrite].Timed;
  Ways[IsWrite].Ticks += Ticks;
}

double ClockReadCost() {
  return TicksPerReading() * NanosPerTick();
}

} // namespace pc
