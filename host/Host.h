// What the programs need of a POSIX host beyond reading and writing files:
// the standard streams, exclusive work files, the signals that end a run, the
// real-time wait and file identity. A host without these (a browser) supplies its own versions
// of this one file's routines.
#pragma once

#include <cstdint>
#include <string>

namespace host {

// Gives each closed standard stream (0, 1, 2) a read-only /dev/null, so that
// no file opened later takes its number and receives the console's text; a
// write to it fails with EBADF, as on the closed stream.
void HoldStandardStreams();

// From now on a write to a pipe whose reader has gone, or past the host's
// file size limit, fails with its error (EPIPE, EFBIG) for the writer to
// report, instead of ending the process without a word.
void IgnoreWriteSignals();

// Opens Name for reading and writing, creating it when missing, never
// through a symbolic link, and locks it for this process alone until it is
// closed or the process ends. Nothing in the file changes. -1 with errno set
// on a failure: ELOOP for a link, EMLINK for a file that has other names too
// (a hard link, whose other names truncating would empty), EWOULDBLOCK when
// another process holds it, ENOTSUP for a name that is not a regular file (a
// FIFO, a socket or a device, refused before it could be read or written). The names are counted on
// the file that was opened, so no other name can come between the test and the open.
int OpenExclusive(const char* Name);

// From now on every end signal, that is each asynchronous signal whose
// default action ends the process (SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1,
// SIGUSR2, SIGXCPU, SIGVTALRM, SIGPROF, SIGPWR, SIGALRM), runs Last (which
// may use only async-signal-safe calls) and then takes its own default
// action (a core for SIGQUIT and SIGXCPU), so that the parent sees the usual
// status of that signal. A signal the run was started with ignored (nohup)
// stays ignored. Each output adds its own last action (adding one twice
// keeps one; room for eight); they run in the order they were added, once,
// whatever other end signal comes while they run. A last action must not
// wait for a reader: kLastActionMs bounds each one's writes.
void CatchEndSignals(void (*Last)());

// What a last action may spend waiting for a slow reader, so that the end
// signals end the run within a second whatever the readers do.
inline constexpr int kLastActionMs = 300;

// From now on, every tenth of a second of real time, Each runs from the
// handler of a real-time signal (so it may use only async-signal-safe
// calls), never while an EndSignalsHeld lives or a last action runs; null
// stops it. The calls it interrupts are restarted, and the waits that cannot
// be retry.
void EveryTenthSecond(void (*Each)());

// Holds the end signals (and the tick of EveryTenthSecond) back while it
// lives, so that Last never runs in the middle of what the holder does; a
// signal that came meanwhile is delivered when it ends.
class EndSignalsHeld {
public:
  EndSignalsHeld();
  ~EndSignalsHeld();
  EndSignalsHeld(const EndSignalsHeld&) = delete;
  EndSignalsHeld& operator=(const EndSignalsHeld&) = delete;
};

// True when paths A and B name one file: the same file when it exists (links
// followed), else the same name in the same folder.
bool SameFile(const std::string& A, const std::string& B);

// 1 or 2 when Path is the regular file or the pipe that standard output or
// standard error writes to, else 0. A device (/dev/null, a terminal) may be
// shared by right and gives 0.
int StandardStreamOf(const std::string& Path);

// Waits Ms milliseconds of real time. What the outputs hold reaches their
// files first, so that a reader that follows them sees what came before the
// wait.
void Sleep(uint32_t Ms);

} // namespace host
