// vmtest: the word-list demonstration on an emulated PC. Its options only
// configure the PC and the trace; the program itself reads nothing.
#include "demo/VmTest.h"
#include "platform/Host.h"
#include "platform/Machine.h"
#include "platform/Options.h"
#include "platform/Outputs.h"
#include "vmem/VirtMem.h"

#include <cstdio>
#include <string>

int main(int Argc, char** Argv) {
  // Before any file is opened, so that none takes a closed stream's number.
  pc::HoldStandardStreams();
  pc::CommandLine Line("vmtest",
                       "Runs the word-list demonstration of the virtual memory manager on an\n"
                       "emulated PC, in the current folder (it leaves VIRTUAL.MEM and "
                       "PAGETAB.MEM).\n");
  std::string TracePath;
  // The trace is not a machine option: it watches the manager, not the PC.
  Line.AddFile("--trace",
               "write the pager's events to FILE (Trace Event Format JSON); default none",
               TracePath);
  if (const int End = Line.Read(Argc, Argv); End >= 0) return End;
  pc::MachineProfile Profile = Line.Machine();
  std::string Message;
  if (!pc::OpenOutputs(TracePath, "vmtest", Profile.SpeakerWav,
                       {VirtMem::SwapFileName, VirtMem::SlotFileName}, Message)) {
    std::fprintf(stderr, "vmtest: %s\n", Message.c_str());
    return pc::kUsageExit;
  }
  pc::PowerOn(Profile);
  VmTest::Run();
  pc::PowerOff();
  return pc::EndOfRun(0);
}
