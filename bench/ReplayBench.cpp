// The replay of a reference string and its what-if curves, each against its
// baseline in the same run. The string is vmstress's default workload (10,000
// records, seed 1) on the default PC (252 frames), recorded once. Ratios:
//   Replay / the run that made it
//       the manager's policy replayed on the run's frames, against the
//       workload itself on the PC with the manager (start-up, the run and
//       shut-down, with its swap file): the target is 5 times its rate
//   Manager's curve / one replay
//       the manager's policy on every frame count from 2 to 400 (the string
//       folded once, replay/Collapse.h), spread over the machine's cores,
//       against one replay on the run's frames; the same on one core (no
//       target) tells the whole work of the curve
//   LRU's curve, the optimal policy's curve / one replay
//       one pass for every frame count, against one replay
#include "bench/BenchPc.h"
#include "demo/VmStress.h"
#include "host/RefWriter.h"
#include "replay/Curves.h"
#include "replay/ManagerPolicy.h"
#include "replay/RefFile.h"
#include "replay/StackCurve.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>

#include <filesystem>
#include <thread>

namespace {

constexpr VmStress::StressPlan kPlan{10000, 1};

// vmstress's default run on the default PC, recorded with --refs.
const replay::RefString& DefaultString() {
  static const replay::RefString S = [] {
    benchpc::Folder Work;
    const std::string Path = (Work.Dir / "run.refs").string();
    const int Fd = ::open(Path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    host::RefsStart(Fd, Path);
    pc::PowerOn(benchpc::Profile());
    VirtMem::InitVirtual(false);
    VmStress::RunOnPc(kPlan);
    VirtMem::DoneVirtual();
    pc::PowerOff();
    host::RefsClose();
    replay::RefString Out;
    std::string Message;
    if (!replay::ReadRefFile(Path, Out, Message)) std::abort();
    return Out;
  }();
  return S;
}

void BM_Replay(benchmark::State& State) {
  const replay::RefString& S = DefaultString();
  for ([[maybe_unused]] auto _ : State)
    benchmark::DoNotOptimize(replay::ReplayManager(S, {S.Conventional, S.Ems}));
}

void BM_TheRun(benchmark::State& State) {
  for ([[maybe_unused]] auto _ : State) {
    benchpc::StartedManager Pc(benchpc::Profile(), false);
    benchmark::DoNotOptimize(VmStress::RunOnPc(kPlan));
  }
}

// State.range(0) threads; 0: one per core.
void BM_ManagerCurve(benchmark::State& State) {
  const replay::RefString& S = DefaultString();
  const unsigned Cores =
      State.range(0) ? unsigned(State.range(0)) : std::max(1u, std::thread::hardware_concurrency());
  for ([[maybe_unused]] auto _ : State)
    benchmark::DoNotOptimize(replay::ManagerCurve(S, 2, 400, Cores));
}

template <replay::Classic Policy> void BM_StackCurve(benchmark::State& State) {
  const replay::RefString& S = DefaultString();
  for ([[maybe_unused]] auto _ : State)
    benchmark::DoNotOptimize(replay::StackCurveOf(S, Policy, 400));
}

// In milliseconds, as whole runs are.
void Ms(benchmark::internal::Benchmark* B) {
  B->Unit(benchmark::kMillisecond)->UseRealTime();
}

} // namespace

BENCHMARK(BM_Replay)->Name("Replay of vmstress's string/system")->Apply(Ms);
BENCHMARK(BM_TheRun)->Name("Replay of vmstress's string/vs the run that made it")->Apply(Ms);
BENCHMARK(BM_ManagerCurve)
    ->Name("Manager's curve, 2..400 frames, all cores/system")
    ->Arg(0)
    ->Apply(Ms);
BENCHMARK(BM_Replay)
    ->Name("Manager's curve, 2..400 frames, all cores/vs one replay")
    ->Arg(0)
    ->Apply(Ms);
// The whole work of the curve, for the share that the cores take of it.
BENCHMARK(BM_ManagerCurve)
    ->Name("Manager's curve, 2..400 frames, one core/system")
    ->Arg(1)
    ->Apply(Ms);
BENCHMARK(BM_Replay)
    ->Name("Manager's curve, 2..400 frames, one core/vs one replay")
    ->Arg(1)
    ->Apply(Ms);
BENCHMARK(BM_StackCurve<replay::Classic::Lru>)->Name("LRU's curve, one pass/system")->Apply(Ms);
BENCHMARK(BM_Replay)->Name("LRU's curve, one pass/vs one replay")->Apply(Ms);
BENCHMARK(BM_StackCurve<replay::Classic::Optimal>)
    ->Name("Optimal policy's curve, one pass/system")
    ->Apply(Ms);
BENCHMARK(BM_Replay)->Name("Optimal policy's curve, one pass/vs one replay")->Apply(Ms);
