// The time that the reads and writes of one file take, for a program that
// reports how far its run is from its own disk traffic. Off until a program
// names the file: then every transfer is counted and timed by two readings
// of the processor's time-stamp counter (the monotonic clock where there is
// none), but for the reads, of which one in kTimedEvery, drawn at random, is
// timed and stands for the others. Writes are all timed: the few that
// lengthen the file or grow its map cost many times the others, and a sample
// would miss them or count them sixteen times. ClockReadCost gives one
// reading's cost, which is taken off every timed transfer.
#pragma once

#include <cstdint>

namespace pc {

inline constexpr uint32_t kTimedEvery = 16;

struct FileTimes {
  uint64_t Reads = 0;     // transfers from the timed file
  uint64_t Writes = 0;    // transfers to it
  uint64_t ReadNanos = 0; // their time in nanoseconds, the readings' own taken off
  uint64_t WriteNanos = 0;
};

// From the next FileCreate of Name on, until that file is closed, times the
// host calls on it (nullptr: no file). Clears the figures.
void TimeFile(const char* Name);
// Clears the figures; the timed file stays timed.
void ClearFileTimes();
FileTimes TimedFileFigures();
// Nanoseconds that one reading of the time-stamp counter costs here: the
// timing adds two of them to every timed transfer.
double ClockReadCost();

// For the file routines.
inline int TimedFd = -1; // the descriptor whose calls are timed; -1: none
// FileCreate made Name on Fd; FileClose closes Fd.
void FileTimeCreated(const char* Name, int Fd);
void FileTimeClosed(int Fd);
uint64_t ClockNanos();
// The time-stamp counter, in ticks of its own; the figures are nanoseconds.
uint64_t ClockTicks();
// Counts a transfer; true when it is to be timed (every write, one read in
// kTimedEvery), whose ticks AddFileTime then adds.
bool TimeThisCall(bool IsWrite);
void AddFileTime(bool IsWrite, uint64_t Ticks);

} // namespace pc
