// Runs the operation sequence that the input spells against the manager and
// its model: the first byte picks the pool, the rest make the choices of the
// steps. Any broken promise aborts with its message.
//
// Every step checks what its call returned and what it read back; the walk
// of the invariants and the check of every page's bytes come every few steps
// and at the end, so that the time goes to the manager's paths and not to
// checks that repeat themselves between two calls that change little.
#include "fuzz/StepStats.h"
#include "pc/Machine.h"
#include "tests/support/ProofModel.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

// Steps per input: an input of the largest length that CI allows (16 KiB,
// some 6,000 steps) ends before this, so the input and not the bound says
// how deep a run goes.
constexpr int kMaxSteps = 20000;
// Steps between two invariant walks, and between two content checks; a
// content check reads the whole swap file, which on a pool grown to the
// 512-page limit is 4 MiB.
constexpr uint32_t kInvariantsEvery = 16;
constexpr uint32_t kContentEvery = 64;
constexpr uint32_t kContentEveryToLimit = 256;

std::filesystem::path Folder;

void RemoveFolder() {
  std::error_code Ec;
  std::filesystem::remove_all(Folder, Ec);
}

void Check(const testing::AssertionResult& R) {
  if (R) return;
  std::fprintf(stderr, "broken promise: %s\n", R.message());
  std::abort();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The work files of every run go to a folder of the fuzzer's own; the
  // fuzzer's corpus and crash files stay where it was started.
  std::string Template = (std::filesystem::temp_directory_path() / "tavemor-fuzz-XXXXXX").string();
  if (::mkdtemp(Template.data()) == nullptr) std::abort();
  Folder = Template;
  std::atexit(RemoveFolder);
  fuzzstats::PrintStepsAtExit("manager_steps");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  if (Size == 0) return 0;
  const auto& Pools = proof::StandardPools();
  const proof::PoolConfig& Pool = Pools[Data[0] % Pools.size()];
  const std::filesystem::path Was = std::filesystem::current_path();
  std::filesystem::current_path(Folder);
  pc::PowerOn(proof::ProfileFor(Pool));
  {
    proof::Model M;
    M.InvariantsEvery = kInvariantsEvery;
    M.ContentEvery = Pool.ToLimit ? kContentEveryToLimit : kContentEvery;
    Check(M.Start(Pool));
    proof::Choices C(Data + 1, Size - 1);
    int I = 0;
    for (; I < kMaxSteps && !C.Exhausted(); ++I)
      Check(M.Step(C));
    fuzzstats::AddSteps(uint64_t(I));
    Check(M.Finish());
  }
  pc::PowerOff();
  std::filesystem::current_path(Was);
  return 0;
}
