// vmstress: runs the workload on the emulated PC and on host memory and
// prints the rates, the paging it caused and the verdict. Options: the
// machine options, --records N, --seed S and --trace FILE. The exit code is 0
// only when every record verified in both runs.
#include "demo/VmStress.h"

#include "platform/Console.h"
#include "platform/HostMemory.h"
#include "platform/Machine.h"
#include "platform/Options.h"
#include "platform/Trace.h"
#include "vmem/Internal.h"
#include "vmem/TraceHooks.h"
#include "vmem/VirtMem.h"

#include <charconv>
#include <cstdio>
#include <new>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kDefaultRecords = 10000;
constexpr uint32_t kMaxRecords = 1000000;
constexpr int kBadUsage = 2;

// Takes "--NAME N" or "--NAME=N" out of Args; false with Message on a bad value.
bool TakeNumber(std::vector<std::string>& Args, const std::string& Name, uint32_t Lo, uint32_t Hi,
                uint32_t& N, std::string& Message) {
  std::vector<std::string> Kept;
  for (size_t I = 0; I < Args.size(); ++I) {
    std::string V;
    if (Args[I] == Name) {
      if (I + 1 >= Args.size()) {
        Message = Name + ": a value is missing";
        return false;
      }
      V = Args[++I];
    } else if (Args[I].rfind(Name + "=", 0) == 0) {
      V = Args[I].substr(Name.size() + 1);
    } else {
      Kept.push_back(Args[I]);
      continue;
    }
    uint64_t X = 0;
    const auto [End, Ec] = std::from_chars(V.data(), V.data() + V.size(), X);
    if (V.empty() || Ec != std::errc() || End != V.data() + V.size() || X < Lo || X > Hi) {
      Message = Name;
      Message.append(": \"").append(V).append("\" is not a number from ");
      Message.append(std::to_string(Lo)).append(" to ").append(std::to_string(Hi));
      return false;
    }
    N = uint32_t(X);
  }
  Args = std::move(Kept);
  return true;
}

void Line(const char* Format, auto... Values) {
  char Buf[256];
  std::snprintf(Buf, sizeof Buf, Format, Values...);
  pc::WriteStr(Buf);
  pc::WriteLn();
}

void PrintRun(const char* Where, const VmStress::StressResult& R) {
  Line("%s: %llu operations in %.3f s: %.0f operations/s", Where,
       static_cast<unsigned long long>(R.Operations), R.Seconds,
       R.Seconds > 0 ? double(R.Operations) / R.Seconds : 0.0);
}

} // namespace

int main(int argc, char** argv) {
  std::vector<std::string> Args(argv + 1, argv + argc);
  std::string TracePath, Message;
  VmStress::StressPlan Plan{kDefaultRecords, 1};
  pc::MachineProfile Profile;
  std::vector<std::string> Rest;
  pc::OptionsResult How = pc::OptionsResult::Error;
  if (pc::TakeTraceOption(Args, TracePath, Message) &&
      TakeNumber(Args, "--records", 1, kMaxRecords, Plan.Records, Message) &&
      TakeNumber(Args, "--seed", 0, UINT32_MAX, Plan.Seed, Message)) {
    How = pc::ParseMachineOptions(Args, Profile, Rest, Message);
    if (How == pc::OptionsResult::Run && !Rest.empty()) {
      Message = "\"" + Rest.front() + "\": unexpected argument (see --help)";
      How = pc::OptionsResult::Error;
    }
  }
  if (How == pc::OptionsResult::Help) {
    std::printf("Usage: vmstress [options]\n"
                "Runs a list of records through the virtual memory manager on the emulated PC,\n"
                "then on host memory, and verifies every record.\n"
                "  --records N        records in the list (default %u)\n"
                "  --seed S           seed of the workload (default 1)\n%s%s",
                kDefaultRecords, pc::TraceOptionHelp(), pc::MachineOptionsHelp().c_str());
    return 0;
  }
  if (How == pc::OptionsResult::Error) {
    std::fprintf(stderr, "vmstress: %s\n", Message.c_str());
    return kBadUsage;
  }
  if (!TracePath.empty() && !pc::TraceOpen(TracePath, "vmstress", Message)) {
    std::fprintf(stderr, "vmstress: %s\n", Message.c_str());
    return kBadUsage;
  }
  // The paging counts come from the pager's hooks, which cost one call per
  // page brought in and nothing on a resident access.
  pc::TraceOn = true;

  // The workload's own bookkeeping refused by the host ends the run as the
  // PC's memory refused does, not with an abort.
  std::set_new_handler([] { pc::HostRefused("vmstress: the workload's bookkeeping", 0); });
  pc::PowerOn(Profile);
  VirtMem::InitVirtual(false);
  uint32_t Conventional = 0, Expanded = 0;
  for (pc::FarPtr<VirtMem::PageFrame> F = VirtMem::Frames; !F.IsNil(); F = F->Next)
    (F->EmsPage == -1 ? Conventional : Expanded) += 1;
  VirtMem::Counts = {};
  const VmStress::StressResult OnPc = VmStress::RunOnPc(Plan);
  const VirtMem::PagerCounts Paging = VirtMem::Counts;
  const int Pages = VirtMem::HighPage + 1;
  VirtMem::DoneVirtual();
  pc::TraceClose();
  Line("vmstress: %u records, seed %u; %u frames (%u conventional, %u in EMS), %d pages",
       Plan.Records, Plan.Seed, Conventional + Expanded, Conventional, Expanded, Pages);
  PrintRun("on the PC", OnPc);
  Line("  page faults: %llu, write-backs: %llu, EMS exchanges: %llu, growths: %llu",
       static_cast<unsigned long long>(Paging.PageIns),
       static_cast<unsigned long long>(Paging.WriteBacks),
       static_cast<unsigned long long>(Paging.Exchanges),
       static_cast<unsigned long long>(Paging.Growths));
  bool Good = OnPc.Bad == 0 && !OnPc.OutOfMemory;
  if (OnPc.Bad > 0) Line("on the PC: %u records failed verification", OnPc.Bad);
  if (OnPc.OutOfMemory) {
    // The plan was cut short, so host memory has nothing to be compared with.
    Line("on the PC: the virtual space is full with %u records: use fewer", OnPc.Live);
  } else {
    const VmStress::StressResult OnHost = VmStress::RunOnHost(Plan);
    // Host memory that malloc refuses is the host's failure, not a record's.
    if (OnHost.OutOfMemory) pc::HostRefused("vmstress: a record on host memory", OnHost.Refused);
    PrintRun("on host memory", OnHost);
    if (OnPc.Seconds > 0 && OnHost.Seconds > 0)
      Line("host memory is %.1f times as fast", OnPc.Seconds / OnHost.Seconds);
    if (OnHost.Bad > 0) {
      Line("on host memory: %u records failed verification", OnHost.Bad);
      Good = false;
    }
    if (OnPc.Operations != OnHost.Operations || OnPc.Live != OnHost.Live) {
      Line("the two runs differ: %u and %u records at the end", OnPc.Live, OnHost.Live);
      Good = false;
    }
  }
  if (Good) Line("verified: all %u records, on the PC and on host memory", OnPc.Live);
  pc::PowerOff();
  return Good ? 0 : 1;
}
