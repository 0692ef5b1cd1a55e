// vmstress: runs the workload on the emulated PC and on host memory and
// prints the rates, the paging it caused and the verdict. Options: the
// machine options, --records N, --seed S and --trace FILE. The exit code is 0
// only when every record verified in both runs.
#include "demo/VmStress.h"

#include "demo/IoFloor.h"
#include "host/HostMemory.h"
#include "pc/Console.h"
#include "runtime/Program.h"
#include "vmem/PoolStats.h"
#include "vmem/VirtMem.h"

#include <chrono>
#include <cstdio>
#include <new>
#include <string>

namespace {

constexpr uint32_t kDefaultRecords = 10000;
// The most records whose list, grown by the walks' inserts, stays within the
// 512 pages of the virtual space: about 13,000 records of the workload's sizes
// fill it, and a few hundred pages of margin cover what the inserts add.
constexpr uint32_t kMaxRecords = 12000;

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

int main(int Argc, char** Argv) {
  runtime::Program Run("vmstress",
                       "Runs a list of records through the virtual memory manager on the "
                       "emulated PC,\nthen on host memory, and verifies every record.\n",
                       {VirtMem::SwapFileName, VirtMem::SlotFileName});
  VmStress::StressPlan Plan{kDefaultRecords, 1};
  Run.Line.AddNumber("--records", "N", "records in the list", 1, kMaxRecords, Plan.Records,
                     "more do not fit the " + std::to_string(VirtMem::SlotCount) +
                         " pages of virtual memory");
  Run.Line.AddNumber("--seed", "S", "seed of the workload", 0, UINT32_MAX, Plan.Seed);
  if (const int End = Run.Start(Argc, Argv); End >= 0) return End;

  // The workload's own bookkeeping refused by the host ends the run as the
  // PC's memory refused does, not with an abort.
  std::set_new_handler([] { host::HostRefused("vmstress: the workload's bookkeeping", 0); });
  VmStress::TimeSwapFile();
  VirtMem::InitVirtual(false);
  const VirtMem::PoolShape Shape = VirtMem::ShapeOfPool();
  const uint32_t Conventional = Shape.Conventional, Expanded = Shape.Expanded;
  VmStress::StartIoTiming();
  // The swap file is timed over the whole run on the PC, its verification and
  // release included, so its share is taken of that whole.
  const auto Begun = std::chrono::steady_clock::now();
  const VmStress::StressResult OnPc = VmStress::RunOnPc(Plan);
  const std::string IoFloor = VmStress::IoFloorLine(
      std::chrono::duration<double>(std::chrono::steady_clock::now() - Begun).count());
  const VirtMem::PagingCounts Paging = VirtMem::PagingSoFar();
  const int Pages = VirtMem::ShapeOfPool().Pages;
  VirtMem::DoneVirtual();
  Line("vmstress: %u records, seed %u; %u frames (%u conventional, %u in EMS), %d pages",
       Plan.Records, Plan.Seed, Conventional + Expanded, Conventional, Expanded, Pages);
  PrintRun("on the PC", OnPc);
  Line("  page faults: %llu, write-backs: %llu, EMS exchanges: %llu, growths: %llu",
       static_cast<unsigned long long>(Paging.PageIns),
       static_cast<unsigned long long>(Paging.WriteBacks),
       static_cast<unsigned long long>(Paging.Exchanges),
       static_cast<unsigned long long>(Paging.Growths));
  pc::WriteStr(IoFloor);
  pc::WriteLn();
  bool Good = OnPc.Bad == 0 && !OnPc.OutOfMemory;
  if (OnPc.Bad > 0) Line("on the PC: %u records failed verification", OnPc.Bad);
  if (OnPc.OutOfMemory) {
    // The plan was cut short, so host memory has nothing to be compared with.
    Line("on the PC: the virtual space is full with %u records: use fewer", OnPc.Live);
  } else {
    const VmStress::StressResult OnHost = VmStress::RunOnHost(Plan);
    // Host memory that malloc refuses is the host's failure, not a record's.
    if (OnHost.OutOfMemory) host::HostRefused("vmstress: a record on host memory", OnHost.Refused);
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
  return Run.Finish(Good ? 0 : 1);
}
