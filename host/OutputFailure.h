// A run's output file (the trace, the WAV file) whose write failed: one line
// on standard error, and the run's exit code becomes kOutputFailedExit unless
// a run-time error has already given it its number. The writers report here,
// and the end of the run asks.
#pragma once

#include <string>

namespace host {

// The usual exit code of a program whose output could not be written.
inline constexpr int kOutputFailedExit = 74;

// Writing What (for example "Trace file") at Path failed with host error E:
// one line on standard error.
void OutputFailed(const char* What, const std::string& Path, int E);
bool AnyOutputFailed();

} // namespace host
