// The manager against its model: fixed seeds over every standard pool, and a
// soak whose seed and step count come from the command line.
#include "tests/proof/Soak.h"
#include "tests/support/ProofModel.h"
#include "tests/support/TestMain.h"
#include "tests/support/TestPc.h"
#include "vmem/TestSeam.h"

#include <algorithm>
#include <iostream>

namespace {

using proof::Choices;
using proof::Model;
using proof::PoolConfig;

// Runs Steps steps of Seed on Config in a fresh PC; prints the run's figures.
testing::AssertionResult RunModel(const PoolConfig& Config, uint64_t Seed, uint64_t Steps) {
  testpc::ScopedPc Pc(proof::ProfileFor(Config));
  Model M;
  // Whole-space content checks on 512 pages cost 4 MiB each: space them out.
  M.ContentEvery = Config.ToLimit ? 64 : 1;
  if (testing::AssertionResult R = M.Start(Config); !R) return R;
  Choices C(Seed);
  for (uint64_t I = 0; I < Steps; ++I)
    if (testing::AssertionResult R = M.Step(C); !R) return R << " (seed " << Seed << ")";
  if (testing::AssertionResult R = M.Finish(); !R) return R << " (seed " << Seed << ")";
  const proof::RunFigures& F = M.Figures();
  std::cout << "[model] " << Config.Name << " seed " << Seed << ": " << F.Steps << " steps, "
            << M.Census().Conventional << "+" << M.Census().EmsFrames << " frames, HighPage up to "
            << F.MaxHighPage << ", " << F.Possessed << " possessed (" << F.NilPossess << " nil), "
            << F.Released << " released, " << F.Stays << " stays (" << F.EmsStays << " from EMS), "
            << F.Reads << " reads, " << F.Writes << " writes, up to " << F.MaxLive
            << " live blocks and " << F.MaxNodes << " nodes, " << F.SwappedOutChecked
            << " swapped-out pages checked on disk\n";
  return testing::AssertionSuccess();
}

class ModelRun : public testing::TestWithParam<std::tuple<size_t, uint64_t>> {};

TEST_P(ModelRun, KeepsEveryByteAndEveryInvariant) {
  const PoolConfig& Config = proof::StandardPools()[std::get<0>(GetParam())];
  // The runs to the limit need 512 growths before the mix at the limit.
  const uint64_t Steps = Config.ToLimit ? 2500 : 1500;
  EXPECT_TRUE(RunModel(Config, std::get<1>(GetParam()), Steps));
}

INSTANTIATE_TEST_SUITE_P(Pools, ModelRun,
                         testing::Combine(testing::Range(size_t(0), proof::StandardPools().size()),
                                          testing::Values(uint64_t(1), uint64_t(20240227))),
                         [](const testing::TestParamInfo<ModelRun::ParamType>& Info) {
                           return proof::StandardPools()[std::get<0>(Info.param)].Name + "_Seed" +
                                  std::to_string(std::get<1>(Info.param));
                         });

// Runs that once found a fault, in the manager or in the model, with the seed
// and step count that found it.
struct FoundCase {
  const char* Pool;
  uint64_t Seed;
  uint64_t Steps;
};

// 510 nodes in use and the one free node the cursor's own: NewNode reclaims.
constexpr FoundCase kFoundCases[] = {{"Conv3Ems2ToLimit", 106000382, 1200}};

TEST(ModelFound, RunsThatOnceFailedPass) {
  for (const FoundCase& F : kFoundCases) {
    const auto& Pools = proof::StandardPools();
    const auto It = std::find_if(Pools.begin(), Pools.end(),
                                 [&](const PoolConfig& P) { return P.Name == F.Pool; });
    ASSERT_NE(It, Pools.end()) << F.Pool;
    EXPECT_TRUE(RunModel(*It, F.Seed, F.Steps));
  }
}

// The runs to the limit really reach it, and fail there without harm.
TEST(ModelLimit, ReachesThe512PageLimit) {
  for (const PoolConfig& Config : proof::StandardPools()) {
    if (!Config.ToLimit) continue;
    testpc::ScopedPc Pc(proof::ProfileFor(Config));
    Model M;
    M.ContentEvery = 128;
    ASSERT_TRUE(M.Start(Config));
    Choices C(7);
    for (int I = 0; I < 2500; ++I)
      ASSERT_TRUE(M.Step(C));
    EXPECT_EQ(VirtMem::HighPage, 511) << Config.Name;
    EXPECT_GT(M.Figures().NilPossess, 0u) << Config.Name;
    ASSERT_TRUE(M.Finish());
  }
}

// Stays of pages in expanded memory, which exchange them with conventional
// ones, come up often in every pool with EMS frames where the model stays
// pages besides page 0 (two conventional frames or more).
TEST(ModelEms, StaysTakePagesOutOfExpandedMemoryInEveryEmsPool) {
  for (const PoolConfig& Config : proof::StandardPools()) {
    if (Config.EmsPages == 0 || Config.NoEms || Config.Conventional < 2 || Config.ToLimit) continue;
    SCOPED_TRACE(Config.Name);
    testpc::ScopedPc Pc(proof::ProfileFor(Config));
    Model M;
    M.ContentEvery = 64;
    ASSERT_TRUE(M.Start(Config));
    Choices C(11);
    for (int I = 0; I < 1500; ++I)
      ASSERT_TRUE(M.Step(C));
    EXPECT_GT(M.Figures().EmsStays, 20u);
    ASSERT_TRUE(M.Finish());
  }
}

// A long run over every pool in turn: --seed=N --steps=M on the command line.
TEST(ModelSoak, LongRun) {
  const proof::SoakSettings& S = proof::Soak();
  if (S.Steps == 0) TAVEMOR_SKIP_BY_DESIGN("no soak asked for (pass --seed=N --steps=M)");
  const auto& Pools = proof::StandardPools();
  // Runs of a few thousand steps each, so that every pool meets fresh starts.
  const uint64_t PerRun = 5000;
  uint64_t Done = 0;
  for (uint64_t Run = 0; Done < S.Steps; ++Run) {
    const PoolConfig& Config = Pools[Run % Pools.size()];
    const uint64_t Steps = std::min(PerRun, S.Steps - Done);
    ASSERT_TRUE(RunModel(Config, S.Seed * 1000003 + Run, Steps));
    Done += Steps;
  }
}

} // namespace
