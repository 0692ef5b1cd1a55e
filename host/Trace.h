// A trace file in the Trace Event Format (a JSON array of events, which
// Perfetto and chrome://tracing open): tracks of one process, slices, arrows
// between slices, instants and counters. What the tracks mean is the
// caller's; a caller tests TraceWriting before it builds an event, so a run
// without a trace pays one predictable branch where it would trace.
//
// The file is one event per line, so that a reader can take it in as it
// grows: the first line is "[", then each event is one whole JSON object on a
// line of its own, preceded by "," from the second on, and the last line is
// "]". Each event is added whole, and the file is written at a line's end at
// least every kFlushNs of host time.
//
// The array is closed on every end of the run: a normal end and a run-time
// error go through TraceClose (at exit for the latter), and SIGINT, SIGTERM
// and SIGHUP through the signal handler, which writes the whole events added
// so far and the last line; slices still open then are not written. A write
// that fails is one line on standard error (OutputFailed) and the trace stops.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>

namespace host {

// Set while a trace file is open.
inline bool TraceWriting = false;

// One argument of an event: a number, or a text when Text is not null.
struct TraceArg {
  const char* Key;
  int64_t Number = 0;
  const char* Text = nullptr;
};

// Starts the trace on Fd, a new empty file created as Path, with the
// process's name; sets TraceWriting. The trace owns Fd from now on.
void TraceStart(int Fd, const std::string& Path, const char* ProcessName);
// Creates Path and starts the trace on it. False, with Message set, when the
// file cannot be created. The programs create it with their other outputs.
bool TraceOpen(const std::string& Path, const char* ProcessName, std::string& Message);
// Ends every slice still open (TraceEndOpenSlices), ends the array and closes
// the file; also run at exit, so a run that ends on a run-time error still
// leaves a whole trace.
void TraceClose();
bool TraceFileOpen();

// Host nanoseconds since the trace began, rising strictly from one call to
// the next, so that two moments taken one after the other never coincide.
uint64_t TraceNow();

// An instant event of category Cat on track Tid at the present moment.
void TraceInstant(int Tid, const char* Name, const char* Cat, std::initializer_list<TraceArg> Args);
// A counter on track Tid: one series per argument, drawn stacked under Name.
void TraceCounter(int Tid, const char* Name, std::initializer_list<TraceArg> Args);

// Names track Tid (a thread of the trace's one process) and gives its place
// among the tracks: the viewer shows lower Sort first. Args, when given, are
// added to the name's metadata, so a reader learns what the track stands for
// without parsing its name.
void TraceTrack(int Tid, const char* Name, int Sort, std::initializer_list<TraceArg> Args = {});

// A slice whose end is not known yet: kept under Key (a small number of the
// caller's choosing) and written as one complete event ("ph" "X") when it is
// ended. Text arguments must outlive the slice. A slice already open under
// Key is ended first, at At.
void TraceBeginSlice(unsigned Key, int Tid, uint64_t At, const char* Name, const char* Cat,
                     std::initializer_list<TraceArg> Args);
// Writes the slice open under Key, ending at At, with its own arguments and
// then Args; nothing when none is open.
void TraceEndSlice(unsigned Key, uint64_t At, std::initializer_list<TraceArg> Args);
bool TraceSliceOpen(unsigned Key);
// Ends every open slice at the present moment, the highest key first, each
// with the argument "until": "end of trace". TraceClose calls it; the end of
// a run by a run-time error or a signal goes through TraceClose.
void TraceEndOpenSlices();

// One end of an arrow between slices: Phase 's' leaves the slice open under
// Key, Phase 'f' arrives at it ("bp" "e"). The two ends share Id, Name and
// Cat. Each end is stamped 1 ns after its slice began, before any slice
// nested in it can begin, so that every viewer binds it to that slice and not
// to a nested one that has ended; the viewers draw the arrow from the end of
// the slice it leaves to the start of the one it reaches.
void TraceFlow(char Phase, unsigned Key, uint64_t Id, const char* Name, const char* Cat);

} // namespace host
