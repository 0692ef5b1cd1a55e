// Every workload of the proof model recorded as a reference string, with its
// trace beside it: the replay of the string on the run's frames gives the
// run's counts and its moves, page-in by page-in and exchange by exchange.
#include "host/RefWriter.h"
#include "host/Trace.h"
#include "tests/support/ProofModel.h"
#include "tests/support/ReplayCheck.h"
#include "tests/support/TestPc.h"
#include "vmem/PoolStats.h"
#include "vmem/TestSeam.h"

#include <fcntl.h>

namespace {

// The pool, and the clock's limit: the manager's, or one that a short run
// passes again and again, so that the resets of the stamps are replayed too.
class ModelReplay : public testing::TestWithParam<std::tuple<size_t, int32_t>> {};

TEST_P(ModelReplay, GivesTheRunsMoves) {
  const proof::PoolConfig& Config = proof::StandardPools()[std::get<0>(GetParam())];
  replaycheck::RunCounts Want{};
  std::string Refs, Trace;
  {
    testpc::ScopedPc Pc(proof::ProfileFor(Config));
    const int Fd = ::open("model.refs", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    ASSERT_GE(Fd, 0);
    host::RefsStart(Fd, "model.refs");
    std::string Message;
    ASSERT_TRUE(host::TraceOpen("model.json", "proof", Message)) << Message;
    proof::Model M;
    M.ContentEvery = 64;
    ASSERT_TRUE(M.Start(Config));
    if (const int32_t Limit = std::get<1>(GetParam())) VirtMem::SetClockLimitInForce(Limit);
    proof::Choices C(20270103);
    for (int I = 0; I < (Config.ToLimit ? 2500 : 1500); ++I)
      ASSERT_TRUE(M.Step(C));
    ASSERT_TRUE(M.Finish());
    host::RefsClose();
    host::TraceClose();
    const VirtMem::PagingCounts P = VirtMem::PagingSoFar();
    Want = {P.PageIns, P.WriteBacks, P.Exchanges, P.Growths};
    Refs = testfiles::ReadText(Pc.Dir / "model.refs");
    Trace = testfiles::ReadText(Pc.Dir / "model.json");
  }
  EXPECT_TRUE(replaycheck::ReplayIsTheRun(Refs, Trace, Want));
}

INSTANTIATE_TEST_SUITE_P(Pools, ModelReplay,
                         testing::Combine(testing::Range(size_t(0), proof::StandardPools().size()),
                                          testing::Values(int32_t(0), int32_t(700))),
                         [](const testing::TestParamInfo<ModelReplay::ParamType>& I) {
                           return proof::StandardPools()[std::get<0>(I.param)].Name +
                                  (std::get<1>(I.param) ? "_ClockLimit700" : "");
                         });

} // namespace
