// vmtest: the word-list demonstration on an emulated PC. Its options only
// configure the PC; the program itself reads nothing.
#include "demo/VmTest.h"
#include "platform/Machine.h"
#include "platform/Options.h"
#include "platform/Trace.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr int kUsageError = 2;

void PrintUsage() {
  std::fputs("Usage: vmtest [machine options]\n"
             "Runs the word-list demonstration of the virtual memory manager on an\n"
             "emulated PC, in the current folder (it leaves VIRTUAL.MEM and PAGETAB.MEM).\n\n",
             stdout);
  std::fputs(pc::MachineOptionsHelp().c_str(), stdout);
  std::fputs(pc::TraceOptionHelp(), stdout);
  std::fflush(stdout);
}

} // namespace

int main(int Argc, char** Argv) {
  std::vector<std::string> Args(Argv + (Argc > 0 ? 1 : 0), Argv + Argc);
  pc::MachineProfile Profile;
  std::vector<std::string> Rest;
  std::string Message, TracePath;
  // The trace is not a machine option: it watches the manager, not the PC.
  if (!pc::TakeTraceOption(Args, TracePath, Message)) {
    std::fprintf(stderr, "vmtest: %s\n", Message.c_str());
    return kUsageError;
  }
  switch (pc::ParseMachineOptions(Args, Profile, Rest, Message)) {
  case pc::OptionsResult::Help:
    PrintUsage();
    return 0;
  case pc::OptionsResult::Error:
    std::fprintf(stderr, "vmtest: %s\n", Message.c_str());
    return kUsageError;
  case pc::OptionsResult::Run:
    break;
  }
  if (!Rest.empty()) {
    std::fprintf(stderr, "vmtest: %s: not an option (the program reads no arguments; see --help)\n",
                 Rest.front().c_str());
    return kUsageError;
  }
  if (!TracePath.empty() && !pc::TraceOpen(TracePath, "vmtest", Message)) {
    std::fprintf(stderr, "vmtest: %s\n", Message.c_str());
    return kUsageError;
  }
  pc::PowerOn(Profile);
  VmTest::Run();
  pc::PowerOff();
  pc::TraceClose();
  return 0;
}
