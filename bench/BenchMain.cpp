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
// Each time is printed as its median with the least and the most of the
// repetitions in brackets.
// "At least 5 times faster than X" is the target 0.2 against X.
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
    {"Deref read, clean victim", "raw pread + walk", 1.1},
    {"Deref write, dirty victim", "raw pwrite + pread + walk", 1.1},
    {"Deref of EMS frame, map unchanged", "conventional Deref", 4.0},
    {"Deref of EMS frame, remap", "raw remap", 1.2},
    {"Possess+Depossess about 264 B", "malloc+free", 2.0},
    {"Possess+Depossess about 264 B", "peer heap in mapped file", 0.2},
    {"Possess+Depossess random mix", "malloc+free", 3.0},
    {"Possess+Depossess random mix", "peer heap in mapped file", 0.2},
    {"Start-up, 252 frames", "raw record writes", 1.2},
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

// The unit a time is printed in: nanoseconds below 1 us, and so on.
double UnitOf(double Ns) {
  return Ns < 1e3 ? 1 : Ns < 1e6 ? 1e3 : 1e6;
}
const char* UnitName(double Unit) {
  return Unit == 1 ? "ns" : Unit == 1e3 ? "us" : "ms";
}

std::string Time(double Ns) {
  const double U = UnitOf(Ns);
  char Buf[32];
  std::snprintf(Buf, sizeof Buf, U == 1 ? "%.1f %s" : "%.2f %s", Ns / U, UnitName(U));
  return Buf;
}

// The median with the least and the most of the repetitions, all in the
// median's unit: "12.0 ns (11.8-12.4)".
std::string Spread(double Median, double Min, double Max) {
  const double U = UnitOf(Median);
  const char* F = U == 1 ? "%.1f %s (%.1f-%.1f)" : "%.2f %s (%.2f-%.2f)";
  char Buf[64];
  std::snprintf(Buf, sizeof Buf, F, Median / U, UnitName(U), Min / U, Max / U);
  return Buf;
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
  std::string Spread() const { return ::Spread(Median(), Min(), Max()); }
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
    std::printf("| Operation | System (min-max) | Baseline | Baseline time (min-max) | Ratio | "
                "Target |\n");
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
        std::printf("| %s | %s | %s | %s | %.2f | %s |\n", Label.c_str(), Sys.Spread().c_str(),
                    Base.c_str(), B.Spread().c_str(), Ratio, Goal.c_str());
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
  // Unless told otherwise: three repetitions in random order, so that a
  // system row and its baseline see the same state of the machine, and the
  // median of the three is reported.
  std::vector<char*> Args(argv, argv + argc);
  auto Given = [&](const char* Flag) {
    return std::any_of(Args.begin(), Args.end(),
                       [&](const char* A) { return std::string(A).rfind(Flag, 0) == 0; });
  };
  std::string Repeat = "--benchmark_repetitions=3";
  std::string Shuffle = "--benchmark_enable_random_interleaving=true";
  if (!Given("--benchmark_repetitions")) Args.push_back(Repeat.data());
  if (!Given("--benchmark_enable_random_interleaving")) Args.push_back(Shuffle.data());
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
