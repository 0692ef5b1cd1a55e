// The swap file behind the manager's back: a record cut short must end the
// program with the short-read error, not page in stale or foreign bytes.
#include "tests/support/ProofModel.h"
#include "tests/support/TestPc.h"
#include "vmem/Deref.h"
#include "vmem/TestSeam.h"

#include <filesystem>

namespace {

using namespace VirtMem;

TEST(SwapFileDeathTest, ShortReadEndsWith100) {
  for (const proof::PoolConfig& Pool :
       {proof::PoolConfig{"Conv3", 3, 0}, proof::PoolConfig{"Conv2Ems", 2, 2}}) {
    testpc::ScopedPc Pc(proof::ProfileFor(Pool));
    proof::Model M;
    ASSERT_TRUE(M.Start(Pool));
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

} // namespace
