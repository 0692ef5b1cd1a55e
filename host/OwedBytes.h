// The bytes a writer owes its file, for the writers whose file an end
// signal's last action may finish (the trace, the reference string): a
// buffer's stretch [Written, Used). Each write and the step of Written after
// it happen with the end signals held, so that the last action, which writes
// from Written on, never writes a byte twice or leaves one out.
#pragma once

#include <atomic>
#include <cstddef>

namespace host {

// Writes Base[Written, Used) to Fd, retrying after signals and waiting for
// room with the end signals open; 0 once Written reaches Used, or the errno.
int DrainOwed(int Fd, const char* Base, std::atomic<size_t>& Written,
              const std::atomic<size_t>& Used);

} // namespace host
