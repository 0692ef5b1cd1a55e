// The trace's encoder: events as the text of the Trace Event Format's JSON
// object form, one event to a line. It knows the format and nothing of the
// file, the buffer or the slices' bookkeeping.
//
// Invariants:
// - A line is built in one reused string whose room (kLineBytes) covers the
//   usual event, so that building one takes no memory; the text is whole
//   JSON once EndEventText has run, and ends in "\n".
// - Every text given (names, categories, argument texts) is written as a
//   JSON string, escaped, whatever bytes it holds.
// - A moment is nanoseconds written as the format's microseconds with three
//   decimals, exactly: no rounding, no floating point.
// - The routines marked async-signal-safe write into a caller's fixed array
//   and take no memory, so that an end signal's last action may end a slice.
#pragma once

#include "host/Trace.h"

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

namespace host::trace {

// The trace's one process.
inline constexpr int kPid = 1;
// Room for the longest usual event.
inline constexpr size_t kLineBytes = 4096;
// Room for a slice's tail (SliceTail).
inline constexpr size_t kTailBytes = 128;

inline constexpr std::string_view kFileStart = "{\"displayTimeUnit\":\"ns\",\"traceEvents\":[\n";
inline constexpr std::string_view kArrayEnd = "]}\n";
// A slice ended by the end of the trace says so among its arguments.
inline constexpr std::string_view kUntilEnd = ",\"until\":\"end of trace\"";

// What a slice's tail needs: its start and the arrow bound to it.
struct SliceBinding {
  uint64_t Begin = 0;
  uint64_t Flow = 0; // the arrow bound to it; 0 for none
  bool FlowIn = false, FlowOut = false;
};

// Starts Line as one event object: "," before it unless it is the first, its
// phase, track, moment, name and (when not null) category.
void BeginEventText(std::string& Line, bool FirstEvent, char Phase, int Tid, uint64_t At,
                    const char* Name, const char* Category);
// Appends Args to an "args" object being written; Comma says whether one
// precedes them and is left true when any was written.
void PutArgList(std::string& Line, std::initializer_list<TraceArg> Args, bool& Comma);
// Appends ,"args":{...} with Args.
void PutArgs(std::string& Line, std::initializer_list<TraceArg> Args);
// Appends an instant's scope: the track.
void PutInstantScope(std::string& Line);
// Closes the event object and ends its line.
void EndEventText(std::string& Line);

// Writes Ns as the format's microseconds at To; the end. Async-signal-safe.
char* Micros(char* To, uint64_t Ns);
// The end of a slice's event after its arguments, at To (kTailBytes at
// least): its duration up to End and its arrow; the end. Async-signal-safe.
char* SliceTail(char* To, const SliceBinding& Slice, uint64_t End);

} // namespace host::trace
