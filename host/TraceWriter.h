// The trace's signal-safe writer: a buffer of whole lines, written to a
// non-blocking descriptor in a few large writes, and the last action that
// ends the file when an end signal ends the run. It knows neither the format
// nor the events beyond their being whole lines.
//
// Invariants:
// - What the file is owed is always Pending[Written, Used): the buffer's
//   whole lines, or one line too large for it. Lines are appended whole, so
//   the owed bytes never end inside a line.
// - Every write, and the step of Written after it, happens with the end
//   signals held: a last action sees exactly what the file still lacks, and
//   no byte is written twice or lost.
// - The writer's only wait for a slow reader (poll) happens with the end
//   signals open, so a reader that has stopped reading never keeps a signal
//   from ending the run; the last action waits no longer than kLastActionMs.
// - Once the last line is among the bytes owed (Ended), nothing is added and
//   the last action writes only what is owed.
// - A failed write is reported once (OutputFailed) and the writer stops: no
//   later write, not even the last action's, touches the file.
#pragma once

#include <atomic>
#include <cstddef>
#include <string>
#include <string_view>

namespace host::trace {

// Writes what a last action adds after the owed bytes and before the last
// line (the events still open), to Fd, no later than Deadline; 0 or the
// host's error. Committed is the length of the buffer's lines that reached
// the file, so that an event whose mark (Commit) is within it is not
// written again. Async-signal-safe.
using OpenEventsWriter = int (*)(int Fd, size_t Committed, long long Deadline);

// Takes the buffer from the host (once); a refusal ends the run (exit 71).
void WriterTakeBuffer();
// Starts writing to Fd, the file at Path, which the writer owns from now on
// and makes non-blocking; OpenEvents will run inside the last action.
// Nothing is owed yet.
void WriterStart(int Fd, const std::string& Path, OpenEventsWriter OpenEvents);
// From now on the tick (every tenth of a second) and the last action of the
// end signals write to the file: called once its first lines are committed,
// so that a signal never leaves a file without them.
void WriterOnSignals();
// True between WriterStart and WriterClose.
bool WriterOpen();
// Appends Line, whole lines, in one step: a signal sees them whole or not at
// all. Mark, when given, learns the buffer's length with Line just before
// the buffer does. Nothing once a write has failed.
void Commit(std::string_view Line, std::atomic<size_t>* Mark = nullptr);
// Writes what the file is owed now, waiting for a slow reader.
void Flush();
// Adds the last line, writes what is owed and closes the file.
void WriterClose();

} // namespace host::trace
