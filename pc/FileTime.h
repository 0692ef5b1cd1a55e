// The time that the reads and writes of one file take, for a program that
// reports how far its run is from its own disk traffic. Off until a program
// names the file: then every transfer is counted, and one in kTimedEvery is
// timed by two readings of the monotonic clock (which ClockReadCost
// measures); the others' time is taken to be that of the timed ones, so
// that the timing costs a sixteenth of the clock readings.
#pragma once

#include <cstdint>

namespace pc {

inline constexpr uint32_t kTimedEvery = 16;

struct FileTimes {
  uint64_t Reads = 0;     // transfers from the timed file
  uint64_t Writes = 0;    // transfers to it
  uint64_t ReadNanos = 0; // their time in nanoseconds, clock readings included
  uint64_t WriteNanos = 0;
};

// From the next FileCreate of Name on, until that file is closed, times the
// host calls on it (nullptr: no file). Clears the figures.
void TimeFile(const char* Name);
// Clears the figures; the timed file stays timed.
void ClearFileTimes();
FileTimes TimedFileFigures();
// Nanoseconds that one reading of the clock costs here: the timing adds about
// two of them to every timed call.
double ClockReadCost();

// For the file routines.
inline int TimedFd = -1; // the descriptor whose calls are timed; -1: none
// FileCreate made Name on Fd; FileClose closes Fd.
void FileTimeCreated(const char* Name, int Fd);
void FileTimeClosed(int Fd);
uint64_t ClockNanos();
// Counts a transfer; true for the one in kTimedEvery that is to be timed,
// whose time AddFileTime then adds.
bool TimeThisCall(bool IsWrite);
void AddFileTime(bool IsWrite, uint64_t Nanos);

} // namespace pc
