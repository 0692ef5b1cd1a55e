// The cost of frames in expanded memory, each against its baseline in the
// same run. Ratios:
//   EmsDerefNoChange / EmsDerefConventional  a Deref whose map changes nothing
//                                            against one of a conventional frame
//   EmsDerefRemap / EmsDerefNoChange         (hardware) a Deref that must remap
//                                            against one whose map changes nothing
//   EmsDerefRemap / EmsRawCopyRemap          (software) against the two copies
//                                            of a raw remap through the window
//   EmsDerefMix / EmsDerefNoChange           the mix of pages that vmstress makes
//                                            (59% of maps change the window)
//   EmsMakeConventional / EmsMakeConventionalBaseline
//                                            a stay that moves a page out of EMS
//                                            against three 8 KiB copies, one 8 KiB
//                                            fill and a bank store (hardware) or
//                                            a raw copy remap (software)
// Each row runs under hardware (/0) and software (/1) mapping.
#include "bench/BenchPc.h"
#include "ems/EmsLim.h"
#include "pc/EmsBoard.h"
#include "pc/MemoryMap.h"
#include "vmem/Deref.h"
#include "vmem/TestSeam.h"
#include "vmem/VirtMem.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <random>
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

// 4096 Derefs of EMS frames in the mix that vmstress makes: in 59% of them
// the window must show another logical page than it did.
std::vector<uint16_t> VmstressMix() {
  std::mt19937 Gen(59);
  uint16_t Shown[4] = {0, 1, 2, 3}; // the logical page in each window
  std::vector<uint16_t> Pages;
  for (int I = 0; I < 4096; ++I) {
    const uint16_t W = uint16_t(Gen() % 4);
    if (Gen() % 100 < 59) {
      uint16_t L;
      do
        L = uint16_t(W + 4 * (Gen() % (kEmsPages / 4)));
      while (L == Shown[W]);
      Shown[W] = L;
    }
    Pages.push_back(EmsPosition(Shown[W], uint16_t(Gen() % 2)));
  }
  return Pages;
}

void BM_EmsDerefMix(benchmark::State& State) {
  BenchPc Pc(State.range(0) != 0);
  const std::vector<uint16_t> Pages = VmstressMix();
  size_t I = 0;
  for ([[maybe_unused]] auto _ : State) {
    benchmark::DoNotOptimize(Deref(Pages[I], 8, amRead));
    I = I + 1 == Pages.size() ? 0 : I + 1;
  }
}

// What a remap of one 16 KiB window costs at the least under software
// mapping: the page shown goes out and the other comes in, two copies
// through the window.
struct RawCopyWindow {
  RawCopyWindow() : Memory(size_t(3) * pc::kEmsPageBytes, 1) {}
  uint8_t* Window() { return Memory.data(); }
  void Remap() {
    Shown ^= pc::kEmsPageBytes;
    uint8_t* Store = Memory.data() + pc::kEmsPageBytes;
    std::memcpy(Store + (Shown ^ pc::kEmsPageBytes), Window(), pc::kEmsPageBytes);
    std::memcpy(Window(), Store + Shown, pc::kEmsPageBytes);
    benchmark::ClobberMemory();
  }
  std::vector<uint8_t> Memory; // the window, then the two pages of the store
  size_t Shown = 0;
};

void BM_EmsRawCopyRemap(benchmark::State& State) {
  RawCopyWindow W;
  for ([[maybe_unused]] auto _ : State)
    W.Remap();
}

// The pages that lie in the first half of an EMS frame, in list order: each
// stay of one moves it out and maps a logical page that its window did not show.
std::vector<uint16_t> PagesInEmsHalvesZero() {
  std::vector<uint16_t> V;
  for (pc::FarPtr<PageFrame> F = Frames; !F.IsNil(); F = F->Next)
    if (!IsConventional(*F) && F->EmsOffset == 0) V.push_back(uint16_t(F->PageNo));
  return V;
}

void BM_EmsMakeConventional(benchmark::State& State) {
  BenchPc Pc(State.range(0) != 0);
  std::vector<uint16_t> Pages = PagesInEmsHalvesZero();
  size_t Next = 0;
  for ([[maybe_unused]] auto _ : State) {
    // Timed with the rest: a walk of the list every 96 stays costs less than
    // pausing the clock, which reads the CPU time through a system call.
    if (Next == Pages.size()) {
      Pages = PagesInEmsHalvesZero();
      Next = 0;
    }
    const uint16_t Page = Pages[Next++];
    benchmark::DoNotOptimize(Deref(Page, 0, amStay));
    UnStay(MakeVirtualPtr(Page, 0));
  }
}

// The least a stay that moves a page out of EMS must do: the conventional
// page out to a buffer, the window made to show the EMS page (one bank store
// under hardware mapping, two copies under software), the EMS half into the
// conventional block, the buffer into the EMS half, the buffer cleared.
//
// On memory laid out as the default PC lays it out, taken in the same turns
// as the system row: the conventional blocks follow the descriptors at the
// start of the heap in a host block as large as the PC's memory, and each
// exchange takes the next of the 59 that page 0 leaves and the first half of
// the next of the 96 board pages, which its window (page mod 4) did not
// show. A block comes back after 59 exchanges and a page after 96, as in the
// system row, so neither run works in one warm buffer.
constexpr uint32_t kWindowBase = uint32_t(pc::kDefaultFrameSeg) * 16;
constexpr uint32_t kFirstBlock =
    pc::kHeapStart + uint32_t(kConventional + 2 * kEmsPages) * FrameCost;

struct ExchangeMemory {
  ExchangeMemory()
      : Pc(Take(pc::kMemorySize)), Board(Take(size_t(kEmsPages) * pc::kEmsPageBytes)) {}
  ~ExchangeMemory() {
    std::free(Pc);
    std::free(Board);
  }
  ExchangeMemory(const ExchangeMemory&) = delete;
  ExchangeMemory& operator=(const ExchangeMemory&) = delete;

  // Page-aligned and written once, as the PC's and the board's memory are.
  static uint8_t* Take(size_t Bytes) {
    auto* M = static_cast<uint8_t*>(std::aligned_alloc(4096, Bytes));
    if (M == nullptr) std::abort();
    std::memset(M, 1, Bytes);
    return M;
  }
  uint8_t* Block(uint32_t K) { return Pc + kFirstBlock + size_t(K) * PageSize; }
  uint8_t* Page(uint32_t L) { return Board + size_t(L) * pc::kEmsPageBytes; }
  uint8_t* Window(uint32_t W) { return Pc + kWindowBase + size_t(W) * pc::kEmsPageBytes; }

  uint8_t* Pc;
  uint8_t* Board;
};

// In static data, as PageBuf is.
uint8_t ExchangeBuf[PageSize];
uint8_t* BankTable[pc::kBankCount];

void BM_EmsMakeConventionalBaseline(benchmark::State& State) {
  const bool Software = State.range(0) != 0;
  ExchangeMemory M;
  uint32_t Shown[4] = {0, 1, 2, 3}; // software: the page in each window
  for (uint32_t W = 0; W < 4; ++W)
    std::memcpy(M.Window(W), M.Page(W), pc::kEmsPageBytes);
  uint32_t K = 0, L = 0;
  for ([[maybe_unused]] auto _ : State) {
    K = K + 1 == kConventional - 1 ? 0 : K + 1;
    L = L + 1 == kEmsPages ? 0 : L + 1;
    const uint32_t W = L % 4;
    uint8_t* Conv = M.Block(1 + K);
    std::memcpy(ExchangeBuf, Conv, PageSize);
    uint8_t* Half;
    if (Software) {
      Half = M.Window(W);
      std::memcpy(M.Page(Shown[W]), Half, pc::kEmsPageBytes);
      std::memcpy(Half, M.Page(L), pc::kEmsPageBytes);
      Shown[W] = L;
    } else {
      const uint32_t Bank = (kWindowBase >> pc::kBankShift) + W;
      BankTable[Bank] = M.Page(L);
      benchmark::ClobberMemory();
      Half = BankTable[Bank];
    }
    std::memcpy(Conv, Half, PageSize);
    std::memcpy(Half, ExchangeBuf, PageSize);
    std::memset(ExchangeBuf, 0, PageSize);
    benchmark::ClobberMemory();
  }
}

} // namespace

// Named "OPERATION/system" and "OPERATION/vs BASELINE" for the benchmark
// table; each runs under hardware (software:0) and software (software:1) mapping.
static void Mappings(benchmark::internal::Benchmark* B) {
  B->ArgName("software")->Arg(0)->Arg(1);
}
static void Hardware(benchmark::internal::Benchmark* B) {
  B->ArgName("software")->Arg(0);
}
static void Software(benchmark::internal::Benchmark* B) {
  B->ArgName("software")->Arg(1);
}
BENCHMARK(BM_EmsDerefNoChange)->Name("Deref of EMS frame, map unchanged/system")->Apply(Mappings);
BENCHMARK(BM_EmsDerefConventional)
    ->Name("Deref of EMS frame, map unchanged/vs conventional Deref")
    ->Apply(Mappings);
BENCHMARK(BM_EmsDerefRemap)->Name("Deref of EMS frame, remap/system")->Apply(Mappings);
BENCHMARK(BM_EmsDerefNoChange)
    ->Name("Deref of EMS frame, remap/vs EMS Deref, map unchanged")
    ->Apply(Hardware);
BENCHMARK(BM_EmsRawCopyRemap)->Name("Deref of EMS frame, remap/vs raw copy remap")->Apply(Software);
BENCHMARK(BM_EmsDerefMix)->Name("Deref of EMS frame, vmstress mix/system")->Apply(Mappings);
BENCHMARK(BM_EmsDerefNoChange)
    ->Name("Deref of EMS frame, vmstress mix/vs EMS Deref, map unchanged")
    ->Apply(Mappings);
// Rows that move 32 KiB a time through the shared cache swing with the other
// work of the machine: three times the usual repetitions keep their medians
// steady.
static void Steady(benchmark::internal::Benchmark* B) {
  B->Repetitions(45);
}
BENCHMARK(BM_EmsMakeConventional)->Name("MakeConventional/system")->Apply(Mappings)->Apply(Steady);
BENCHMARK(BM_EmsMakeConventionalBaseline)
    ->Name("MakeConventional/vs 3 copies + fill + bank store")
    ->Apply(Hardware)
    ->Apply(Steady);
BENCHMARK(BM_EmsMakeConventionalBaseline)
    ->Name("MakeConventional/vs 3 copies + fill + copy remap")
    ->Apply(Software)
    ->Apply(Steady);
