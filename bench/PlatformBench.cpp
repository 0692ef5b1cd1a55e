// The cost of reaching emulated memory through a far pointer, against the raw
// host pointer arithmetic it stands for. Ratio: FarPtrHost / RawHostAdd.
#include "pc/FarPtr.h"
#include "pc/Heap.h"
#include "pc/Machine.h"

#include <benchmark/benchmark.h>

namespace {

constexpr uint16_t kWords = 4096; // 8 KiB, one page's worth

// Both benchmarks power on with this one profile, so their ratio reflects how memory is addressed
// and not a different machine.
pc::MachineProfile BenchProfile() {
  pc::MachineProfile P;
  P.Turbo = true;
  P.CaptureConsole = true;
  P.Ems.Installed = false;
  return P;
}

void BM_FarPtrHost(benchmark::State& State) {
  pc::PowerOn(BenchProfile());
  auto Block = pc::GetMem(kWords * 2).As<uint16_t>();
  uint32_t Sum = 0;
  for ([[maybe_unused]] auto _ : State) {
    for (uint16_t I = 0; I < kWords; ++I) {
      // The offset counts bytes, so the index is doubled; the last one is 4095 * 2 = 8190, which
      // fits uint16_t.
      auto P = Block + uint16_t(I * 2);
      // Makes the pointer exist on every step; otherwise the compiler could fold the address
      // arithmetic away and hide the cost being measured.
      benchmark::DoNotOptimize(P);
      Sum += *P.Host();
    }
    benchmark::DoNotOptimize(Sum);
  }
  State.SetItemsProcessed(int64_t(State.iterations()) * kWords);
  pc::PowerOff();
}

void BM_RawHostAdd(benchmark::State& State) {
  pc::PowerOn(BenchProfile());
  auto Block = pc::GetMem(kWords * 2);
  // Resolved once, before the timed loop, so a step costs one scaled add and one load.
  auto* Base = reinterpret_cast<uint16_t*>(pc::MemoryBase + Block.LinearAddr());
  uint32_t Sum = 0;
  for ([[maybe_unused]] auto _ : State) {
    for (uint16_t I = 0; I < kWords; ++I) {
      uint16_t* P = Base + I;
      benchmark::DoNotOptimize(P);
      Sum += *P;
    }
    benchmark::DoNotOptimize(Sum);
  }
  State.SetItemsProcessed(int64_t(State.iterations()) * kWords);
  pc::PowerOff();
}

BENCHMARK(BM_FarPtrHost)->Name("Far pointer read of 8 KiB/system");
BENCHMARK(BM_RawHostAdd)->Name("Far pointer read of 8 KiB/vs raw host pointer");

} // namespace
