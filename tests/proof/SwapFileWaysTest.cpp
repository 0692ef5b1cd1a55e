// Every pool of the model runs its seeded workload twice, the swap file
// served from a map of itself and by plain reads and writes: both leave the
// same work files, byte for byte.
#include "tests/support/ProofModel.h"
#include "tests/support/TestFiles.h"
#include "tests/support/TestPc.h"
#include "vmem/TestSeam.h"

#include <cstdlib>
#include <string>

namespace {

struct WorkFiles {
  std::string Swap, Slots;
};

// One run of Steps steps of seed 1 on Config; the files it left.
WorkFiles RunOneWay(const proof::PoolConfig& Config, uint64_t Steps, bool Plain) {
  testpc::ScopedPc Pc(proof::ProfileFor(Config));
  proof::Model M;
  M.ContentEvery = 64;
  if (Plain) ::setenv("TAVEMOR_PLAIN_FILES", "1", 1);
  const testing::AssertionResult Started = M.Start(Config);
  ::unsetenv("TAVEMOR_PLAIN_FILES");
  EXPECT_TRUE(Started);
  EXPECT_EQ(VirtMem::SwapFile.Map == nullptr, Plain) << "the way asked for";
  proof::Choices C(1);
  for (uint64_t I = 0; I < Steps && Started; ++I)
    if (testing::AssertionResult R = M.Step(C); !R) {
      ADD_FAILURE() << R.message();
      break;
    }
  EXPECT_TRUE(M.Finish());
  return {testfiles::ReadText("VIRTUAL.MEM"), testfiles::ReadText("PAGETAB.MEM")};
}

class SwapFileWays : public testing::TestWithParam<size_t> {};

TEST_P(SwapFileWays, LeaveTheSameWorkFiles) {
  const proof::PoolConfig& Config = proof::StandardPools()[GetParam()];
  const uint64_t Steps = Config.ToLimit ? 2500 : 1500;
  const WorkFiles Mapped = RunOneWay(Config, Steps, false);
  const WorkFiles Plain = RunOneWay(Config, Steps, true);
  EXPECT_GT(Plain.Swap.size(), 0u);
  EXPECT_EQ(Mapped.Swap.size(), Plain.Swap.size());
  EXPECT_TRUE(Mapped.Swap == Plain.Swap) << "VIRTUAL.MEM differs";
  EXPECT_TRUE(Mapped.Slots == Plain.Slots) << "PAGETAB.MEM differs";
}

INSTANTIATE_TEST_SUITE_P(Pools, SwapFileWays,
                         testing::Range(size_t(0), proof::StandardPools().size()),
                         [](const testing::TestParamInfo<size_t>& Info) {
                           return proof::StandardPools()[Info.param].Name;
                         });

} // namespace
