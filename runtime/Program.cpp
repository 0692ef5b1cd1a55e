#include "runtime/Program.h"

#include "host/Host.h"
#include "pc/Machine.h"
#include "runtime/Outputs.h"

#include <cstdio>

namespace runtime {

namespace {

// Held before the parser exists, so that no file it or the run opens takes
// a closed stream's number.
const char* HeldFirst(const char* Name) {
  host::HoldStandardStreams();
  return Name;
}

} // namespace

Program::Program(const char* N, std::string Purpose, std::vector<std::string> Work)
    : Name(HeldFirst(N)), Line(N, std::move(Purpose)), WorkFiles(std::move(Work)) {
  // The trace is not a machine option: it watches the manager, not the PC.
  Line.AddFile("--trace",
               "write the pager's events to FILE (Trace Event Format JSON); default none",
               TracePath);
}

int Program::Start(int Argc, char** Argv) {
  if (const int End = Line.Read(Argc, Argv); End >= 0) return End;
  std::string Message;
  if (!OpenOutputs(TracePath, Name, Line.Machine().SpeakerWav, WorkFiles, Message)) {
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
