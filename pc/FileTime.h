// The time that the host's reads and writes of one file take, for a program
// that reports how far its run is from its own disk traffic. Off until a
// program names the file: then each host call on it costs two readings of
// the monotonic clock, which ClockReadCost measures.
#pragma once

#include <cstdint>

namespace pc {

struct FileTimes {
  uint64_t Reads = 0;     // host read calls on the timed file
  uint64_t Writes = 0;    // host write calls on it
  uint64_t ReadNanos = 0; // their time in nanoseconds, clock readings included
  uint64_t WriteNanos = 0;
};

// From the next FileCreate of Name on, until that file is closed, times the
// host calls on it (nullptr: no file). Clears the figures.
void TimeFile(const char* Name);
// Clears the figures; the timed file stays timed.
void ClearFileTimes();
const FileTimes& TimedFileFigures();
// Nanoseconds that one reading of the clock costs here: the timing adds about
// two of them to every timed call.
double ClockReadCost();

// For the file routines.
inline int TimedFd = -1; // the descriptor whose calls are timed; -1: none
// FileCreate made Name on Fd; FileClose closes Fd.
void FileTimeCreated(const char* Name, int Fd);
void FileTimeClosed(int Fd);
uint64_t ClockNanos();
void AddFileTime(bool IsWrite, uint64_t Nanos);

} // namespace pc
