// The hostile-use tests' table: a case made in a fresh folder, run, and judged
// by its exit code (or 128 + the signal that ended it, as a shell shows it),
// its whole standard error, and every file left behind with its bytes; and
// the helpers of the cases that need a reader of their own.
#pragma once

#include "tests/support/ProgramRun.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

namespace hostile {

inline constexpr uintmax_t kAny = UINTMAX_MAX;

// Something made in the folder before the run.
struct Made {
  std::string Name; // relative to the run's folder; "../x" lies outside it; ".": the folder
  // The bytes; "->T": a symbolic link to T; "=T": another name of T; "/": a
  // folder; "|": a FIFO; "@": a socket; "%c": a character device (the null
  // device's numbers); "%b": a block device that no driver serves.
  std::string Text;
  unsigned Mode = 0;   // when not 0, its permissions once everything is made
  bool Locked = false; // locked for the whole run by another process, as a run locks its work files
};

// Where the standard streams go, beyond the case's Stdout, and what else
// the run is given.
struct Streams {
  std::string OutFile = {}; // standard output appended to this file of the folder (">>")
  std::string ErrFile = {}; // standard error appended to this file of the folder ("2>>")
  bool ErrGone = false;     // standard error a pipe whose reader has gone
  bool Ordinary = false;    // run as a user whom permissions bind, even under root
  // "point:N": the run raises signal N on itself at that point (SignalPoint.h).
  std::string SignalAt = {};
  rlim_t FileLimit = RLIM_INFINITY; // the largest file it may write (ulimit -f)
};

// A file the run must leave: by its bytes, its size or as a JSON array.
struct Left {
  std::string Name;
  uintmax_t Size = kAny; // kAny: any size
  std::string Text = {}; // when not empty, the whole file
  bool Json = false;     // parses as a JSON array of event objects
  bool Link = false;     // still a symbolic link
  bool Wav = false;      // a WAV file whose header's sizes are the file's
};

struct HostileCase {
  const char* Name;
  const char* Program;
  std::vector<std::string> Args;
  testrun::Stdout Output;
  std::vector<Made> Before;
  int ExitCode;                   // 128 + N: ended by signal N
  std::string Err;                // the whole of standard error
  std::string LastOut;            // the last line of standard output; empty: not judged
  std::vector<Left> Files;        // every file in the folder afterwards
  std::vector<Left> Outside = {}; // files beside the folder, by their bytes
  Streams How = {};
};

inline void PrintTo(const HostileCase& Case, std::ostream* Out) {
  *Out << Case.Name;
}

// Makes, runs and judges one case.
void ExpectHostileCase(const HostileCase& Case);

// A whole trace, and a whole picture as the importers read it.
void ExpectTraceJson(const std::string& Text);

// The fields of a WAV file's header that must agree with its length.
struct WavSizes {
  bool Riff = false;
  uint32_t RiffSize = 0, DataSize = 0;
};

WavSizes SizesOf(const std::string& Wav);

// A FIFO as an output's file, with its reader held here: it reads only when
// the test says so. Opened before the program starts, so that the program's
// open does not wait for a reader.
struct HeldReader {
  int Fd = -1;
  // PipeBytes, when not 0, is the pipe's room (the least is a page).
  explicit HeldReader(const std::filesystem::path& Fifo, int PipeBytes = 0);
  ~HeldReader();
  HeldReader(const HeldReader&) = delete;
  HeldReader& operator=(const HeldReader&) = delete;

  // True once the pipe holds all it can take: the writer is then waiting.
  bool Full() const;
  // What the pipe holds now, without waiting for more.
  std::string Now() const;
  // Everything until the writer is gone, or until Until; Whole says which.
  std::string UntilEnd(std::chrono::steady_clock::time_point Until, bool& Whole) const;
};

inline const Left kSwap60{"VIRTUAL.MEM", uintmax_t(60) * 8192};
inline const Left kSlots{"PAGETAB.MEM", 3584};
inline const std::string kNoEms = "--ems=none";

// True while another process holds the lock of Path.
bool LockedByAnother(const std::filesystem::path& Path);

// The case name of an ending signal's row: Interrupt, Terminate or HangUp.
std::string EndSignalName(const testing::TestParamInfo<int>& Info);

} // namespace hostile
