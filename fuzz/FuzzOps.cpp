// Runs the operation sequence that the input spells against the manager and
// its model: the first byte picks the pool, the rest make the choices of the
// steps. Any broken promise aborts with its message.
#include "pc/Machine.h"
#include "tests/support/ProofModel.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

// Steps per input: enough to page, stay and coalesce, short enough to keep
// the executions many.
constexpr int kMaxSteps = 4000;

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
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  if (Size == 0) return 0;
  const auto& Pools = proof::StandardPools();
  const proof::PoolConfig& Pool = Pools[Data[0] % Pools.size()];
  const std::filesystem::path Started = std::filesystem::current_path();
  std::filesystem::current_path(Folder);
  pc::PowerOn(proof::ProfileFor(Pool));
  {
    proof::Model M;
    M.ContentEvery = Pool.ToLimit ? 64 : 8;
    Check(M.Start(Pool));
    proof::Choices C(Data + 1, Size - 1);
    for (int I = 0; I < kMaxSteps && !C.Exhausted(); ++I)
      Check(M.Step(C));
    Check(M.Finish());
  }
  pc::PowerOff();
  std::filesystem::current_path(Started);
  return 0;
}
