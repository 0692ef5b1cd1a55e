#include "runtime/Program.h"

#include "host/Host.h"
#include "host/HostMemory.h"
#include "pc/Machine.h"
#include "runtime/Outputs.h"

#include <cstdio>
#include <new>

namespace runtime {

namespace {

const char* Running = "";

// Host memory refused to the run's own bookkeeping (the command line, the
// trace's slices) ends the run as a refusal of the PC's memory does.
[[noreturn]] void BookkeepingRefused() {
  host::HostRefused(Running, 0);
}

// Held before the parser exists, so that no file it or the run opens takes
// a closed stream's number; and from here on a write to a closed pipe (the
// help into "| true") is a failed write with its one line, not a silent end.
const char* HeldFirst(const char* Name) {
  host::IgnoreWriteSignals();
  host::HoldStandardStreams();
  Running = Name;
  std::set_new_handler(BookkeepingRefused);
  return Name;
}

} // namespace

Program::Program(const char* N, std::string Purpose, std::vector<std::string> Work)
    : Name(HeldFirst(N)), Line(N, std::move(Purpose)), WorkFiles(std::move(Work)) {
  // The trace is not a machine option: it watches the manager, not the PC.
  Line.AddFile("--trace",
               "write the pager's events to FILE (Trace Event Format JSON); default none",
               TracePath);
  Line.AddFile("--refs",
               "write the reference string (every event the replacement policy sees) to "
               "FILE, for vmreplay; default none",
               RefsPath);
}

int Program::Start(int Argc, char** Argv) {
  if (const int End = Line.Read(Argc, Argv); End >= 0) return End;
  std::string Message;
  if (!OpenOutputs(TracePath, Name, Line.Machine().SpeakerWav, WorkFiles, Message, RefsPath)) {
    std::fprintf(stderr, "%s: %s\n", Name, Message.c_str());
    return kUsageExit;
  }
  pc::PowerOn(Line.Machine());
  return -1;
}

int Program::Finish(int Code) {
  pc::PowerOff();
  return EndOfRun(Code);
}

} // namespace runtime
