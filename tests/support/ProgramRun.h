// Runs a built program of the project as a user would: in a fresh folder of
// its own, its standard output and error kept, and its exit code or the
// signal that ended it, with the files it left behind. The folder is removed
// before the run is returned.
#pragma once

#include <sys/resource.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace testrun {

// Where the program's standard output goes.
enum class Stdout {
  Captured,   // into a file, kept as ProgramRun::Out
  Closed,     // no descriptor 1 at all
  BrokenPipe, // a pipe whose reader has gone before the first write
  Full,       // /dev/full: every write fails with ENOSPC
  Pipe,       // a pipe that the harness drains into ProgramRun::Out
};

struct RunSetup {
  std::vector<std::string> Args;       // after the program's own name
  Stdout Output = Stdout::Captured;    // where standard output goes
  bool RemoveFolder = false;           // the working folder is gone before the start
  rlim_t FileLimit = RLIM_INFINITY;    // the largest file it may write (ulimit -f)
  rlim_t AddressLimit = RLIM_INFINITY; // the address space it may hold (ulimit -v)
  bool MergeStderr = false; // standard error into standard output, as a terminal shows it
  std::vector<std::string> KeepText = {}; // files whose text is kept, when they are left
  std::string Folder = {}; // run in this existing folder, kept afterwards; empty: a fresh one
  // Standard output or error appended to this file of the folder, as ">> F"
  // does; the file is then one that the program left.
  std::string OutFile = {}, ErrFile = {};
  bool ErrGone = false; // standard error a pipe whose reader has gone
  // As root, without the powers that pass over permissions, so that the
  // permissions of files and folders bind the run as they bind a user.
  bool Ordinary = false;
  // More NAME=VALUE entries of the program's environment, after the test's own.
  std::vector<std::string> Environment = {};
};

struct ProgramRun {
  bool Exited = false;
  int ExitCode = -1;                       // when it exited
  int Signal = 0;                          // the signal that ended it, or 0
  std::string Out;                         // standard output (and error, when merged)
  std::string Err;                         // standard error kept apart; empty when merged
  std::vector<std::string> Lines;          // Out split at line ends
  std::map<std::string, uintmax_t> Files;  // each file left in the folder, by size
  std::map<std::string, std::string> Kept; // the text of each file of KeepText left
  bool Killed = false;                     // it outlived the wait's limit and the harness ended it

  // The size of a file left behind, 0 when there is none.
  uintmax_t Size(const std::string& Name) const;
  // The text of a file of KeepText, empty when there was none.
  const std::string& Text(const std::string& Name) const;
};

// Runs Program as S sets it up, in a fresh temporary folder.
ProgramRun Run(const std::string& Program, const RunSetup& S);

// A program started and not yet waited for.
struct Started {
  int Pid = -1;
  RunSetup Setup;
  std::string Base; // holds stdout and stderr, and the fresh folder when there is one
  std::string Work; // the folder it runs in
  int OutPipe = -1; // the reader of standard output with Stdout::Pipe
};

// Starts Program as S sets it up and returns at once.
Started Start(const std::string& Program, const RunSetup& S);
// Waits for a started program to end and collects what it left. With
// KillAfterMs not negative, a program still running that long after the call
// is ended by SIGKILL, and the run is marked Killed.
ProgramRun Wait(Started& P, int KillAfterMs = -1);

// A fresh temporary folder, for a test that prepares it and runs in it.
std::string MakeFolder();

// Args split at white space, run with standard error merged into standard output.
ProgramRun RunMerged(const std::string& Program, const std::string& Args);

// Text split at line ends; a last line without one is included.
std::vector<std::string> SplitLines(const std::string& Text);

// Args split at white space, as a shell splits unquoted words.
std::vector<std::string> Words(const std::string& Args);

// The first number after Label (a regular expression) in a program's output
// lines, -1 when it is not there.
long long Figure(const std::vector<std::string>& Out, const std::string& Label);

} // namespace testrun
