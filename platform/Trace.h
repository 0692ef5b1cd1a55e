// A trace of the pager's events in the Trace Event Format (a JSON array of
// events, which Perfetto and chrome://tracing open). The hooks in the pager
// test TraceOn alone, so a run without a trace pays one predictable branch on
// its slow paths and nothing on a resident access. Nothing reaches the console.
//
// The file holds whole events only, and its array is closed on every end of
// the run: a normal end (TraceClose), a run-time error (at exit) and SIGINT,
// SIGTERM or SIGHUP (in the signal handler). An event that another kind of
// writer adds goes through TraceEvent and inherits all of that.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>

namespace pc {

// Set while anything listens to the pager's hooks: a trace file, or a program
// that only counts the events (TraceStart is then not called).
inline bool TraceOn = false;

// One argument of an event: a number, or a text when Text is not null.
struct TraceArg {
  const char* Key;
  int64_t Number = 0;
  const char* Text = nullptr;
};

// Starts the trace on Fd, a new empty file created as Path, with the
// process's name; sets TraceOn. The trace owns Fd from now on.
void TraceStart(int Fd, const std::string& Path, const char* ProcessName);
// Ends the array and closes the file; also run at exit. TraceOn is left as it
// is. A write that fails is reported once on standard error (OutputFailed).
void TraceClose();
bool TraceFileOpen();

// An instant event of category Cat at the present moment.
void TraceInstant(const char* Name, const char* Cat, std::initializer_list<TraceArg> Args);
// A counter: one series per argument, drawn stacked under Name.
void TraceCounter(const char* Name, std::initializer_list<TraceArg> Args);
// Any event of phase Ph: Fields is the rest of the object's members, written
// as JSON after the phase, process, thread, timestamp and name (empty, or
// starting with a comma). It reaches the file whole or not at all.
void TraceEvent(char Ph, const char* Name, const char* Cat, double Us, const std::string& Fields);
// Microseconds since the trace began, the timestamps of its events.
double TraceNowUs();

} // namespace pc
