// The cost of frames in expanded memory, each against its baseline in the
// same run. Ratios:
//   EmsDerefNoChange / EmsDerefConventional  a Deref whose map changes nothing
//                                            against one of a conventional frame
//   EmsDerefRemap / EmsRawRemap              a Deref that must remap against a raw
//                                            remap of the window (mmap or two copies)
//   EmsMakeConventional / EmsMakeConventionalBaseline
//                                            a stay that moves a page out of EMS
//                                            against three 8 KiB copies, one 8 KiB
//                                            fill and one raw remap
// Each row runs under hardware (/0) and software (/1) mapping.
#include "bench/BenchPc.h"
#include "ems/EmsLim.h"
#include "platform/EmsBoard.h"
#include "vmem/Deref.h"
#include "vmem/Internal.h"
#include "vmem/VirtMem.h"

#include <benchmark/benchmark.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <vector>

namespace {

using namespace VirtMem;

// The default PC: 60 conventional frames, then the halves of 96 EMS pages.
constexpr uint16_t kConventional = 60;
constexpr uint16_t kEmsPages = 96;

uint16_t EmsPosition(uint16_t L, uint16_t H) {
  return uint16_t(kConventional + 2 * L + H);
}

// A started manager on the default PC, in a folder of its own.
pc::MachineProfile EmsPc(bool Software) {
  pc::MachineProfile P = benchpc::Profile();
  P.Ems.Software = Software;
  return P;
}

struct BenchPc {
  explicit BenchPc(bool Software) : Pc(EmsPc(Software), false) {
    Ok = EmsLim::EmsActive && EmsLim::EmsPages == kEmsPages &&
         Slots[EmsPosition(0, 0)].Frame->EmsPage == 0;
  }
  benchpc::StartedManager Pc;
  bool Ok = false;
};

void BM_EmsDerefConventional(benchmark::State& State) {
  BenchPc Pc(State.range(0) != 0);
  for ([[maybe_unused]] auto _ : State)
    benchmark::DoNotOptimize(Deref(1, 8, amRead));
}

void BM_EmsDerefNoChange(benchmark::State& State) {
  BenchPc Pc(State.range(0) != 0);
  const uint16_t Page = EmsPosition(1, 0);
  for ([[maybe_unused]] auto _ : State)
    benchmark::DoNotOptimize(Deref(Page, 8, amRead));
}

// Logical pages 1 and 5 share physical page 1: every Deref remaps.
void BM_EmsDerefRemap(benchmark::State& State) {
  BenchPc Pc(State.range(0) != 0);
  const uint16_t Pages[2] = {EmsPosition(1, 0), EmsPosition(1 + 4, 0)};
  unsigned Turn = 0;
  for ([[maybe_unused]] auto _ : State) {
    Turn ^= 1;
    benchmark::DoNotOptimize(Deref(Pages[Turn], 8, amRead));
  }
}

// What a remap of one 16 KiB window costs at the least: one mmap MAP_FIXED of
// the board's memory file (hardware), or the page out and the other in (software).
struct RawWindow {
  RawWindow() {
    Fd = memfd_create("bench-ems-raw", MFD_CLOEXEC);
    if (Fd < 0 || ftruncate(Fd, off_t(2) * pc::kEmsPageBytes) != 0) return;
    Window = mmap(nullptr, pc::kEmsPageBytes, PROT_READ | PROT_WRITE, MAP_SHARED, Fd, 0);
    void* M = mmap(nullptr, size_t(3) * pc::kEmsPageBytes, PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (Window == MAP_FAILED || M == MAP_FAILED) return;
    Copies = static_cast<uint8_t*>(M);
    std::memset(Copies, 1, size_t(3) * pc::kEmsPageBytes);
    Ok = true;
  }
  ~RawWindow() {
    if (Copies) munmap(Copies, size_t(3) * pc::kEmsPageBytes);
    if (Window != MAP_FAILED && Window) munmap(Window, pc::kEmsPageBytes);
    if (Fd >= 0) close(Fd);
  }
  void Remap(bool Software) {
    Shown ^= pc::kEmsPageBytes;
    if (Software) {
      uint8_t* Store = Copies + pc::kEmsPageBytes;
      std::memcpy(Store + (Shown ^ pc::kEmsPageBytes), Copies, pc::kEmsPageBytes);
      std::memcpy(Copies, Store + Shown, pc::kEmsPageBytes);
    } else {
      benchmark::DoNotOptimize(mmap(Window, pc::kEmsPageBytes, PROT_READ | PROT_WRITE,
                                    MAP_SHARED | MAP_FIXED, Fd, off_t(Shown)));
    }
    benchmark::ClobberMemory();
  }
  int Fd = -1;
  void* Window = nullptr;
  uint8_t* Copies = nullptr;
  size_t Shown = 0;
  bool Ok = false;
};

void BM_EmsRawRemap(benchmark::State& State) {
  RawWindow W;
  if (!W.Ok) {
    State.SkipWithError("host memory");
    return;
  }
  for ([[maybe_unused]] auto _ : State)
    W.Remap(State.range(0) != 0);
}

// The pages that lie in the first half of an EMS frame, in list order: each
// stay of one moves it out and maps a logical page that its window did not show.
std::vector<uint16_t> PagesInEmsHalvesZero() {
  std::vector<uint16_t> V;
  for (pc::FarPtr<PageFrame> F = Frames; !F.IsNil(); F = F->Next)
    if (F->EmsPage != -1 && F->EmsOffset == 0) V.push_back(uint16_t(F->PageNo));
  return V;
}

void BM_EmsMakeConventional(benchmark::State& State) {
  BenchPc Pc(State.range(0) != 0);
  std::vector<uint16_t> Pages = PagesInEmsHalvesZero();
  size_t Next = 0;
  for ([[maybe_unused]] auto _ : State) {
    if (Next == Pages.size()) {
      State.PauseTiming();
      Pages = PagesInEmsHalvesZero();
      Next = 0;
      State.ResumeTiming();
    }
    const uint16_t Page = Pages[Next++];
    benchmark::DoNotOptimize(Deref(Page, 0, amStay));
    UnStay(MakeVirtualPtr(Page, 0));
  }
}

// The half-page is in the window just remapped, as the stayed page's half is.
void BM_EmsMakeConventionalBaseline(benchmark::State& State) {
  const bool Software = State.range(0) != 0;
  RawWindow W;
  void* M = mmap(nullptr, size_t(2) * PageSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS,
                 -1, 0);
  if (!W.Ok || M == MAP_FAILED) {
    State.SkipWithError("host memory");
    return;
  }
  uint8_t* Conv = static_cast<uint8_t*>(M);
  uint8_t* Buf = Conv + PageSize;
  uint8_t* Half = Software ? W.Copies : static_cast<uint8_t*>(W.Window);
  std::memset(Conv, 1, size_t(2) * PageSize);
  for ([[maybe_unused]] auto _ : State) {
    std::memcpy(Buf, Conv, PageSize);
    W.Remap(Software);
    std::memcpy(Conv, Half, PageSize);
    std::memcpy(Half, Buf, PageSize);
    std::memset(Buf, 0, PageSize);
    benchmark::ClobberMemory();
  }
  munmap(M, size_t(2) * PageSize);
}

} // namespace

// Named "OPERATION/system" and "OPERATION/vs BASELINE" for the benchmark
// table; each runs under hardware (software:0) and software (software:1) mapping.
static void Mappings(benchmark::internal::Benchmark* B) {
  B->ArgName("software")->Arg(0)->Arg(1);
}
BENCHMARK(BM_EmsDerefNoChange)->Name("Deref of EMS frame, map unchanged/system")->Apply(Mappings);
BENCHMARK(BM_EmsDerefConventional)
    ->Name("Deref of EMS frame, map unchanged/vs conventional Deref")
    ->Apply(Mappings);
BENCHMARK(BM_EmsDerefRemap)->Name("Deref of EMS frame, remap/system")->Apply(Mappings);
BENCHMARK(BM_EmsRawRemap)->Name("Deref of EMS frame, remap/vs raw remap")->Apply(Mappings);
BENCHMARK(BM_EmsMakeConventional)->Name("MakeConventional/system")->Apply(Mappings);
BENCHMARK(BM_EmsMakeConventionalBaseline)
    ->Name("MakeConventional/vs 3 copies + fill + remap")
    ->Apply(Mappings);
