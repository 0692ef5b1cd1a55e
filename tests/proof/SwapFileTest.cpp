// The swap file behind the manager's back: a record cut short must end the
// program with the short-read error, not page in stale or foreign bytes,
// whether the file is served from a map (where the read faults) or by plain
// reads.
#include "tests/support/ProofModel.h"
#include "tests/support/TestPc.h"
#include "vmem/Deref.h"
#include "vmem/TestSeam.h"

#include <cstdlib>
#include <filesystem>

namespace {

using namespace VirtMem;

class SwapFileDeathTest : public testing::TestWithParam<bool> {};

TEST_P(SwapFileDeathTest, ShortReadEndsWith100) {
  const bool Plain = GetParam();
  for (const proof::PoolConfig& Pool :
       {proof::PoolConfig{"Conv3", 3, 0}, proof::PoolConfig{"Conv2Ems", 2, 2}}) {
    testpc::ScopedPc Pc(proof::ProfileFor(Pool));
    proof::Model M;
    if (Plain) ::setenv("TAVEMOR_PLAIN_FILES", "1", 1);
    const testing::AssertionResult Started = M.Start(Pool);
    ::unsetenv("TAVEMOR_PLAIN_FILES");
    ASSERT_TRUE(Started);
    ASSERT_EQ(SwapFile.Map == nullptr, Plain);
    proof::Choices C(21);
    uint16_t Out = 0;
    for (int I = 0; I < 5000 && Out == 0; ++I) {
      ASSERT_TRUE(M.Step(C));
      for (uint16_t P = 1; P <= uint16_t(HighPage) && Out == 0; ++P)
        if (Slots[P].Frame.IsNil()) Out = P;
    }
    ASSERT_NE(Out, 0) << Pool.Name << ": no page was swapped out";
    // The record of the page is cut in its middle.
    EXPECT_EXIT(
        {
          std::filesystem::resize_file("VIRTUAL.MEM", uintmax_t(Out) * PageSize + 100);
          Deref(Out, 0, amRead);
        },
        testing::ExitedWithCode(100), "^Runtime error 100 at SwapIn\\.\n$")
        << Pool.Name;
  }
}

INSTANTIATE_TEST_SUITE_P(Ways, SwapFileDeathTest, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& I) {
                           return std::string(I.param ? "Plain" : "Mapped");
                         });

} // namespace
