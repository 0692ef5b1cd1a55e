// Start-up of the manager on the default PC (60 conventional frames and 192
// EMS halves: 252 frames) against the least it must do: create the two work
// files and write their records (252 zero pages of 8 KiB and 512 slot records
// of 7 bytes), one write each, as start-up does. Power-on and shut-down are
// outside the timing: every iteration starts on a fresh PC.
#include "bench/BenchPc.h"
#include "pc/Machine.h"
#include "vmem/VirtMem.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <vector>

namespace {

constexpr int kFrames = 252;
constexpr int kSlotRecords = 512;
constexpr int kSlotRecordBytes = 7;
constexpr int kPageBytes = 8192;

void BM_StartUp(benchmark::State& State) {
  benchpc::Folder F;
  const pc::MachineProfile P = benchpc::Profile();
  for ([[maybe_unused]] auto _ : State) {
    State.PauseTiming();
    pc::PowerOn(P);
    State.ResumeTiming();
    VirtMem::InitVirtual(false);
    State.PauseTiming();
    VirtMem::DoneVirtual();
    pc::PowerOff();
    State.ResumeTiming();
  }
}

void BM_RawRecords(benchmark::State& State) {
  benchpc::Folder F;
  const std::vector<char> Zero(kPageBytes, 0);
  const char Slot[kSlotRecordBytes] = {};
  for ([[maybe_unused]] auto _ : State) {
    const int Swap = ::open("VIRTUAL.MEM", O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    for (int I = 0; I < kFrames; ++I)
      if (::write(Swap, Zero.data(), kPageBytes) != kPageBytes) State.SkipWithError("write");
    const int Slots = ::open("PAGETAB.MEM", O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    for (int I = 0; I < kSlotRecords; ++I)
      if (::write(Slots, Slot, kSlotRecordBytes) != kSlotRecordBytes) State.SkipWithError("write");
    State.PauseTiming();
    ::close(Swap);
    ::close(Slots);
    State.ResumeTiming();
  }
}

} // namespace

BENCHMARK(BM_StartUp)->Name("Start-up, 252 frames/system")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RawRecords)
    ->Name("Start-up, 252 frames/vs raw record writes")
    ->Unit(benchmark::kMicrosecond);
