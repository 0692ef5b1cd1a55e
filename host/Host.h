// What the programs need of a POSIX host beyond reading and writing files:
// the standard streams, exclusive work files, the signals that end a run and
// file identity. A host without these (a browser) supplies its own versions
// of this one file's routines.
#pragma once

#include <string>

namespace host {

// Gives each closed standard stream (0, 1, 2) a read-only /dev/null, so that
// no file opened later takes its number and receives the console's text; a
// write to it fails with EBADF, as on the closed stream.
void HoldStandardStreams();

// Opens Name for reading and writing, creating it when missing, never
// through a symbolic link, and locks it for this process alone until it is
// closed or the process ends. Nothing in the file changes. -1 with errno set
// on a failure: ELOOP for a link, EWOULDBLOCK when another process holds it.
int OpenExclusive(const char* Name);

// From now on SIGINT, SIGTERM and SIGHUP run Last (which may use only
// async-signal-safe calls) and then end the process by the same signal, so
// that its parent sees the usual status of that signal.
void CatchEndSignals(void (*Last)());

// Holds the end signals back while it lives, so that Last never runs in the
// middle of what the holder does; a signal that came meanwhile is delivered
// when it ends.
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

} // namespace host
