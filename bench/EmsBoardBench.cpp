// The cost of one EMS map call through interrupt 67h, against what the board
// must do at the least for it. Ratios:
//   EmsMapHardware / EmsStatusCall           a remap (a bank store) against the
//                                            cheapest driver call
//   EmsMapSoftware / EmsMapSoftwareRawMemcpy a remap against two 16 KiB memcpy
//   EmsMapUnchanged / EmsStatusCall          a map that changes nothing against the
//                                            cheapest driver call
#include "pc/EmsBoard.h"
#include "pc/FarPtr.h"
#include "pc/Interrupt.h"
#include "pc/Machine.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

namespace {

pc::MachineProfile BenchProfile(bool Software) {
  pc::MachineProfile P;
  P.Turbo = true;
  P.CaptureConsole = true;
  P.Ems.Software = Software;
  return P;
}

uint16_t AllocateTwo() {
  pc::RegisterSet R{};
  R.AX = 0x4300;
  R.BX = 2;
  pc::Intr(0x67, R);
  return R.DX;
}

uint8_t Map(uint16_t Handle, uint16_t Logical) {
  pc::RegisterSet R{};
  R.AX = 0x4400; // physical page 0
  R.BX = Logical;
  R.DX = Handle;
  pc::Intr(0x67, R);
  return R.AH();
}

// Logical pages 0 and 1 take turns in physical page 0: every call remaps.
void RemapLoop(benchmark::State& State, bool Software) {
  pc::PowerOn(BenchProfile(Software));
  const uint16_t H = AllocateTwo();
  uint16_t Logical = 0;
  for ([[maybe_unused]] auto _ : State) {
    Logical ^= 1;
    if (Map(H, Logical) != pc::kEmsOk) State.SkipWithError("map failed");
  }
  pc::PowerOff();
}

void BM_EmsMapHardware(benchmark::State& State) {
  RemapLoop(State, false);
}
void BM_EmsMapSoftware(benchmark::State& State) {
  RemapLoop(State, true);
}

void BM_EmsMapSoftwareRawMemcpy(benchmark::State& State) {
  std::vector<uint8_t> M(size_t(3) * pc::kEmsPageBytes);
  uint8_t* Window = M.data();
  uint8_t* Store = Window + pc::kEmsPageBytes;
  std::memset(Window, 1, size_t(3) * pc::kEmsPageBytes);
  size_t Shown = 0;
  for ([[maybe_unused]] auto _ : State) {
    std::memcpy(Store + Shown, Window, pc::kEmsPageBytes);
    Shown ^= pc::kEmsPageBytes;
    std::memcpy(Window, Store + Shown, pc::kEmsPageBytes);
    benchmark::ClobberMemory();
  }
}

void BM_EmsMapUnchanged(benchmark::State& State) {
  pc::PowerOn(BenchProfile(false));
  const uint16_t H = AllocateTwo();
  Map(H, 0);
  for ([[maybe_unused]] auto _ : State)
    if (Map(H, 0) != pc::kEmsOk) State.SkipWithError("map failed");
  pc::PowerOff();
}

void BM_EmsStatusCall(benchmark::State& State) {
  pc::PowerOn(BenchProfile(false));
  for ([[maybe_unused]] auto _ : State) {
    pc::RegisterSet R{};
    R.AX = 0x4000;
    pc::Intr(0x67, R);
    benchmark::DoNotOptimize(R.AX);
  }
  pc::PowerOff();
}

BENCHMARK(BM_EmsMapHardware)->Name("EMS map call, hardware/system");
BENCHMARK(BM_EmsStatusCall)->Name("EMS map call, hardware/vs status call");
BENCHMARK(BM_EmsMapSoftware)->Name("EMS map call, software/system");
BENCHMARK(BM_EmsMapSoftwareRawMemcpy)->Name("EMS map call, software/vs raw memcpy");
BENCHMARK(BM_EmsMapUnchanged)->Name("EMS map call, page already shown/system");
BENCHMARK(BM_EmsStatusCall)->Name("EMS map call, page already shown/vs status call");

} // namespace
