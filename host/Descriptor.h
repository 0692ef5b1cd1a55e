// Writing to a host descriptor: the one loop that every writer of the run
// (the console, the reports on standard error, the trace, the WAV file) uses.
#pragma once

#include <string_view>

namespace host {

// Writes all of Bytes to descriptor Fd, retrying after signals and waiting for
// room on a non-blocking one; 0 or the errno. Async-signal-safe.
int WriteAll(int Fd, std::string_view Bytes);

// Opens Path for reading and writing, creating it when missing, never
// through a symbolic link, retrying after signals: the open of the work
// files on every host. The descriptor, or -1 with errno set: ENOTSUP for a
// name that is not a regular file (a FIFO, a socket or a device), refused at
// once, before it could be read, written or waited on.
int OpenReadWrite(const char* Path);

// A moment on the host's monotonic clock, in nanoseconds. Async-signal-safe.
long long MonotonicNs();

// Writes as much of Bytes to Fd as a reader takes before the moment Deadline
// (MonotonicNs), never waiting past it: the descriptor is made non-blocking
// and each wait for room is bounded. 0 when all of Bytes was written, else the
// errno (ETIMEDOUT when the reader took too little). Async-signal-safe: the
// last actions of the end signals write with it.
int WriteBefore(int Fd, std::string_view Bytes, long long Deadline);

} // namespace host
