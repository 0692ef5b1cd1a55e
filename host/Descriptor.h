// Writing to a host descriptor: the one loop that every writer of the run
// (the console, the reports on standard error, the trace, the WAV file) uses.
#pragma once

#include <string_view>

namespace host {

// Writes all of S to descriptor Fd, retrying after signals; 0 or the errno.
// Async-signal-safe.
int WriteAll(int Fd, std::string_view S);

} // namespace host
