// Runs every benchmark and prints one table: each operation of the system
// beside its baseline, both measured in this run, with their ratio.
//
// Naming: a benchmark registered as "OPERATION/system" measures the system;
// one registered as "OPERATION/vs BASELINE" measures a baseline for it. Rows
// pair up by OPERATION and by the arguments that the library appends
// ("OPERATION/system/frames:60" with "OPERATION/vs raw pread/frames:60").
// An operation may have several baselines: one line each. A benchmark that
// fits neither form, or finds no partner, is listed below the table.
//
// The ratio is system time / baseline time (median of the repetitions, real
// time per iteration); a target is met when the ratio is at most the target.
// "At least 5 times faster than X" is the target 0.2 against X. Each time is
// printed as the median with the least and the most of its repetitions, so
// that a reader sees how far a row can be trusted.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace {

struct Target {
  const char* Operation;
  const char* Baseline; // the part after "vs "
  double MaxRatio;
};

// The ratios this project holds itself to.
constexpr Target kTargets[] = {
    {"Deref read, resident", "hand-written lookup", 1.5},
    {"Deref write, resident", "hand-written lookup", 1.5},
    {"Victim choice", "least of as many stamps in a host array", 3.0},
    {"Deref read, clean victim", "raw pread + bank store", 1.2},
    {"Deref write, dirty victim", "raw pwrite + pread + bank store", 1.2},
    {"Deref of EMS frame, map unchanged", "conventional Deref", 3.0},
    {"Deref of EMS frame, remap", "EMS Deref, map unchanged", 3.0},
    {"MakeConventional", "3 copies + fill + bank store", 1.3},
    {"Possess+Depossess about 264 B", "malloc+free", 2.0},
    {"Possess+Depossess about 264 B", "peer heap in mapped file", 0.2},
    {"Possess+Depossess random mix", "malloc+free", 3.0},
    {"Possess+Depossess random mix", "peer heap in mapped file", 0.2},
    {"Start-up, 252 frames", "raw record writes", 1.2},
    {"Replay of vmstress's string", "the run that made it", 0.2},
    {"Manager's curve, 2..400 frames, all cores", "one replay", 20.0},
    {"LRU's curve, one pass", "one replay", 3.0},
    {"Optimal policy's curve, one pass", "one replay", 3.0},
};

const Target* FindTarget(const std::string& Op, const std::string& Base) {
  for (const Target& T : kTargets)
    if (Op == T.Operation && Base == T.Baseline) return &T;
  return nullptr;
}

double Nanoseconds(double T, benchmark::TimeUnit U) {
  switch (U) {
  case benchmark::kNanosecond:
    return T;
  case benchmark::kMicrosecond:
    return T * 1e3;
  case benchmark::kMillisecond:
    return T * 1e6;
  case benchmark::kSecond:
    return T * 1e9;
  }
  return T;
}

// The library renamed its error flag; accept either form.
template <typename R> bool Failed(const R& Run) {
  if constexpr (requires { Run.skipped; })
    return bool(Run.skipped);
  else
    return Run.error_occurred;
}
template <typename R> std::string Why(const R& Run) {
  if constexpr (requires { Run.skip_message; })
    return Run.skip_message;
  else
    return Run.error_message;
}

struct Measured {
  std::vector<double> Ns; // one per repetition
  std::string Error;
  double Median() const {
    std::vector<double> V = Ns;
    std::sort(V.begin(), V.end());
    if (V.empty()) return 0;
    return V.size() % 2 ? V[V.size() / 2] : (V[V.size() / 2 - 1] + V[V.size() / 2]) / 2;
  }
  double Min() const { return Ns.empty() ? 0 : *std::min_element(Ns.begin(), Ns.end()); }
  double Max() const { return Ns.empty() ? 0 : *std::max_element(Ns.begin(), Ns.end()); }
};

// Collects every run; prints nothing until the end.
class TableReporter : public benchmark::BenchmarkReporter {
public:
  bool ReportContext(const Context&) override { return true; }

  void ReportRuns(const std::vector<Run>& Runs) override {
    for (const Run& R : Runs) {
      if (R.run_type != Run::RT_Iteration) continue;
      std::string Name = R.run_name.function_name;
      std::string Args = R.run_name.args;
      for (const std::string* Part : {&R.run_name.min_time, &R.run_name.iterations,
                                      &R.run_name.time_type, &R.run_name.threads})
        if (!Part->empty()) Args += (Args.empty() ? "" : "/") + *Part;
      if (std::find(Order.begin(), Order.end(), std::make_pair(Name, Args)) == Order.end())
        Order.emplace_back(Name, Args);
      Measured& M = All[{Name, Args}];
      if (Failed(R))
        M.Error = Why(R);
      else
        M.Ns.push_back(Nanoseconds(R.GetAdjustedRealTime(), R.time_unit));
    }
  }

  // Prints the table; the result is false when a target was missed.
  bool Print() {
    // Rows in the order of the targets, the others after them by name.
    auto Rank = [](const std::string& Name) {
      for (size_t I = 0; I < std::size(kTargets); ++I)
        if (Name.rfind(std::string(kTargets[I].Operation) + "/", 0) == 0) return I;
      return std::size(kTargets);
    };
    std::stable_sort(Order.begin(), Order.end(), [&](const auto& A, const auto& B) {
      const size_t RA = Rank(A.first), RB = Rank(B.first);
      return RA != RB ? RA < RB : A < B;
    });
    std::printf("| Operation | System (min, median, max) | Baseline | Baseline (min, median, max) "
                "| Ratio | Target |\n");
    std::printf("|---|---:|---|---:|---:|---|\n");
    std::vector<std::pair<std::string, std::string>> Paired;
    bool AllMet = true;
    for (const auto& [Name, Args] : Order) {
      const size_t Slash = Name.rfind('/');
      if (Slash == std::string::npos || Name.compare(Slash + 1, std::string::npos, "system"))
        continue;
      const std::string Op = Name.substr(0, Slash);
      const Measured& Sys = All.at({Name, Args});
      for (const auto& [BName, BArgs] : Order) {
        if (BArgs != Args || BName.rfind(Op + "/vs ", 0) != 0) continue;
        const std::string Base = BName.substr(Op.size() + 4);
        const Measured& B = All.at({BName, BArgs});
        Paired.emplace_back(Name, Args);
        Paired.emplace_back(BName, BArgs);
        const std::string Label =
            Args.empty() ? Op : std::string(Op).append(" (").append(Args).append(")");
        if (!Sys.Error.empty() || !B.Error.empty()) {
          std::printf("| %s | failed | %s | | | %s |\n", Label.c_str(), Base.c_str(),
                      (Sys.Error.empty() ? B.Error : Sys.Error).c_str());
          AllMet = false;
          continue;
        }
        const double S = Sys.Median(), T = B.Median();
        const double Ratio = T > 0 ? S / T : 0;
        std::string Goal = "-";
        if (const Target* G = FindTarget(Op, Base)) {
          const bool Met = Ratio <= G->MaxRatio;
          AllMet = AllMet && Met;
          char Buf[64];
          std::snprintf(Buf, sizeof Buf, "<= %.2f %s", G->MaxRatio, Met ? "met" : "MISSED");
          Goal = Buf;
        }
        std::printf("| %s | %s | %s | %s | %.2f | %s |\n", Label.c_str(), Spread(Sys).c_str(),
                    Base.c_str(), Spread(B).c_str(), Ratio, Goal.c_str());
      }
    }
    bool Header = false;
    for (const auto& Key : Order) {
      if (std::find(Paired.begin(), Paired.end(), Key) != Paired.end()) continue;
      if (!Header) std::printf("\nWithout a partner:\n");
      Header = true;
      const Measured& M = All.at(Key);
      const std::string Label = Key.second.empty() ? Key.first : Key.first + "/" + Key.second;
      std::printf("  %-60s %s\n", Label.c_str(),
                  M.Error.empty() ? Time(M.Median()).c_str() : M.Error.c_str());
    }
    return AllMet;
  }

private:
  // "min, **median**, max" of one benchmark's repetitions.
  static std::string Spread(const Measured& M) {
    return Time(M.Min()) + ", **" + Time(M.Median()) + "**, " + Time(M.Max());
  }
  static std::string Time(double Ns) {
    char Buf[32];
    if (Ns < 1e3)
      std::snprintf(Buf, sizeof Buf, "%.1f ns", Ns);
    else if (Ns < 1e6)
      std::snprintf(Buf, sizeof Buf, "%.2f us", Ns / 1e3);
    else
      std::snprintf(Buf, sizeof Buf, "%.2f ms", Ns / 1e6);
    return Buf;
  }

  std::vector<std::pair<std::string, std::string>> Order;
  std::map<std::pair<std::string, std::string>, Measured> All;
};

// The CPU's model name as the kernel reports it.
std::string CpuModel() {
  std::ifstream In("/proc/cpuinfo");
  for (std::string Line; std::getline(In, Line);)
    if (Line.rfind("model name", 0) == 0)
      if (size_t Colon = Line.find(':'); Colon != std::string::npos)
        return Line.substr(Line.find_first_not_of(' ', Colon + 1));
  return "unknown CPU";
}

} // namespace

int main(int argc, char** argv) {
  // Unless told otherwise: fifteen short repetitions in random order, so that
  // a system row and its baseline see the same states of the machine, and the
  // median of the fifteen is reported with their spread.
  std::vector<char*> Args(argv, argv + argc);
  auto Given = [&](const char* Flag) {
    return std::any_of(Args.begin(), Args.end(),
                       [&](const char* A) { return std::string(A).rfind(Flag, 0) == 0; });
  };
  std::string Repeat = "--benchmark_repetitions=15";
  std::string MinTime = "--benchmark_min_time=0.1";
  std::string Shuffle = "--benchmark_enable_random_interleaving=true";
  if (!Given("--benchmark_repetitions")) Args.push_back(Repeat.data());
  if (!Given("--benchmark_enable_random_interleaving")) Args.push_back(Shuffle.data());
  if (!Given("--benchmark_min_time")) Args.push_back(MinTime.data());
  int Count = int(Args.size());
  Args.push_back(nullptr);
  benchmark::Initialize(&Count, Args.data());
  if (benchmark::ReportUnrecognizedArguments(Count, Args.data())) return 2;
  std::printf("Machine: %ld CPUs online, %s\n", sysconf(_SC_NPROCESSORS_ONLN), CpuModel().c_str());
  std::fflush(stdout);
  TableReporter Table;
  benchmark::RunSpecifiedBenchmarks(&Table);
  const bool Met = Table.Print();
  benchmark::Shutdown();
  std::printf("\n%s\n", Met ? "Every target met." : "Some target was missed (see above).");
  return 0;
}
