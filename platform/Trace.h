// A trace of the pager's events in the Trace Event Format (a JSON array of
// events, which Perfetto and chrome://tracing open). The hooks in the pager
// test TraceOn alone, so a run without a trace pays one predictable branch on
// its slow paths and nothing on a resident access. Nothing reaches the console.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace pc {

// Set while anything listens to the pager's hooks: a trace file, or a program
// that only counts the events (TraceOpen is then not called).
inline bool TraceOn = false;

// One argument of an event: a number, or a text when Text is not null.
struct TraceArg {
  const char* Key;
  int64_t Number = 0;
  const char* Text = nullptr;
};

// Creates Path and starts the trace with the process's name; sets TraceOn.
// False, with Message set, when the file cannot be created.
bool TraceOpen(const std::string& Path, const char* ProcessName, std::string& Message);
// Ends the array and closes the file; also run at exit, so a run that ends on
// a run-time error still leaves a whole trace. TraceOn is left as it is.
void TraceClose();
bool TraceFileOpen();

// An instant event of category Cat at the present moment.
void TraceInstant(const char* Name, const char* Cat, std::initializer_list<TraceArg> Args);
// A counter: one series per argument, drawn stacked under Name.
void TraceCounter(const char* Name, std::initializer_list<TraceArg> Args);

// Takes "--trace FILE" (or "--trace=FILE") out of Args. False, with Message
// set, when the option has no file; Path stays empty when it is not given.
bool TakeTraceOption(std::vector<std::string>& Args, std::string& Path, std::string& Message);
// The line of --help for --trace.
const char* TraceOptionHelp();

} // namespace pc
