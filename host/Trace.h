// A trace file in the Trace Event Format (the JSON object form, which
// Perfetto and chrome://tracing open): tracks of one process, slices, arrows
// between slices, instants and counters. What the tracks mean is the
// caller's; a caller tests TraceWriting before it builds an event, so a run
// without a trace pays one predictable branch where it would trace.
//
// The file is one event per line, so that a reader can take it in as it
// grows: the first line is {"displayTimeUnit":"ns","traceEvents":[ , then
// each event is one whole JSON object on a line of its own, preceded by ","
// from the second on, and the last line is "]}". The display unit keeps
// the viewers from rounding the moments to whole microseconds. Each event is
// added whole, and the file is written at a line's end: at once for the
// header and the tracks' names, before the program waits (host::Sleep), at
// the first event kFlushNs of host time after the last write, and every
// tenth of a second (host::EveryTenthSecond) whatever the program does, so
// that an event reaches the file within 100 ms.
//
// An arrow is bound to its slices by identity: it is written in the complete
// events themselves ("bind_id", "flow_in", "flow_out"), so no viewer has to
// guess the slice from a timestamp, and a slice that is not written takes
// its arrow's end with it.
//
// The trace is closed on every end of the run: a normal end and a run-time
// error go through TraceClose (at exit for the latter), and every end signal
// (CatchEndSignals) through its last action, which writes the whole events added
// so far, the slices still open, ended at that moment with "until": "end of
// trace", and the last line. A reader that stops reading never keeps a
// signal from ending the run: the file then holds what the reader took, cut
// where the reader stopped. A write that fails is one line on standard
// error (OutputFailed) and the trace stops.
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
// process's name; sets TraceWriting. The trace owns Fd from now on. The
// header and the name are owed to the file, and an end signal from now on
// writes them; TraceFlush writes them now (it may wait for a slow reader, so
// a caller that holds the end signals calls it after).
void TraceStart(int Fd, const std::string& Path, const char* ProcessName);
// Takes the trace's buffer now, so that the outputs are created only when
// the host grants it; a host that refuses it ends the run as a refusal of
// the PC's memory does (HostRefused: one line, exit 71). TraceStart takes it
// when it is not taken yet.
void TraceTakeBuffer();
// Creates Path, starts the trace on it and writes the header. False, with Message set, when the
// file cannot be created. The programs create it with their other outputs.
bool TraceOpen(const std::string& Path, const char* ProcessName, std::string& Message);
// Ends every slice still open (TraceEndOpenSlices), ends the file and closes
// the file; also run at exit, so a run that ends on a run-time error still
// leaves a whole trace.
void TraceClose();
bool TraceFileOpen();
// Writes the events added so far to the file now; the host's wait runs it,
// so that a reader that follows the file sees what came before a wait.
void TraceFlush();

// The trace's clock, in nanoseconds, rising strictly from one call to the
// next, so that two moments taken one after the other never coincide. On a
// native host it is host time since the trace began; in the browser, whose
// clocks tick in steps of up to 100 us, it is a logical clock: every moment
// taken is 1 us after the one before, so a moment counts the trace's steps.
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

// The slice open under Key starts an arrow; its id, to give TraceFlowIn, or
// 0 when no slice is open there. A slice carries one arrow id: when an arrow
// already arrived at it, the new one goes on from it under the same id, a
// step of one chain, which is how the format draws a slice with an arrow in
// and an arrow out.
uint64_t TraceFlowOut(unsigned Key);
// The slice open under Key ends the arrow Id, which an earlier slice started.
void TraceFlowIn(unsigned Key, uint64_t Id);

} // namespace host
