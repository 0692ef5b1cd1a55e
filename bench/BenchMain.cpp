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
// time per iteration), held to the targets of Targets.cpp; a pairing or a
// target whose name meets no other fails the run. Each time is printed as the
// median with the least and the most of its repetitions, so that a reader
// sees how far a row can be trusted. With --count, each row's instructions a
// step (Counts.h) stand beside its times, and the targets held in
// instructions are judged.
#include "bench/Counts.h"
#include "bench/Targets.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

using benchcounts::Count;
using benchtargets::Held;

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
  std::string FullName; // as the library lists it, the key of its count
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
      M.FullName = R.run_name.str();
      if (Failed(R))
        M.Error = Why(R);
      else
        M.Ns.push_back(Nanoseconds(R.GetAdjustedRealTime(), R.time_unit));
    }
  }

  struct Verdict {
    bool Met = true;       // every target judged was met
    bool NamesMeet = true; // every pairing has its target and every target its row
  };

  // Prints the table, with each row's instructions a step when Counts is
  // given. Complete: every benchmark ran, so a target without its row is
  // an error.
  Verdict Print(const std::map<std::string, Count>* Counts, bool Complete) {
    // Rows in the order of the targets, the others after them by name.
    auto Rank = [](const std::string& Name) {
      return benchtargets::RankOf(Name.substr(0, Name.rfind('/')));
    };
    std::stable_sort(Order.begin(), Order.end(), [&](const auto& A, const auto& B) {
      const size_t RA = Rank(A.first), RB = Rank(B.first);
      return RA != RB ? RA < RB : A < B;
    });
    auto CountOf = [&](const std::string& Name, const std::string& Args) -> std::string {
      if (Counts == nullptr) return "";
      const auto It = Counts->find(All.at({Name, Args}).FullName);
      if (It == Counts->end() || !It->second.Error.empty()) return "-";
      char Buf[32];
      std::snprintf(Buf, sizeof Buf, "%.0f", It->second.PerStep);
      return Buf;
    };
    std::printf("| Operation | System (min, median, max) | Baseline | Baseline (min, median, max) "
                "| Ratio | Target |%s\n",
                Counts ? " Instructions a step (system / baseline) |" : "");
    std::printf("|---|---:|---|---:|---:|---|%s\n", Counts ? "---:|" : "");
    std::vector<std::pair<std::string, std::string>> Paired;
    std::set<std::pair<std::string, std::string>> Pairings;
    std::set<std::string> Operations;
    std::vector<std::pair<std::string, std::string>> SystemRows;
    Verdict V;
    for (const auto& [Name, Args] : Order) {
      const size_t Slash = Name.rfind('/');
      if (Slash == std::string::npos || Name.compare(Slash + 1, std::string::npos, "system"))
        continue;
      const std::string Op = Name.substr(0, Slash);
      Operations.insert(Op);
      SystemRows.emplace_back(Name, Args);
      const Measured& Sys = All.at({Name, Args});
      for (const auto& [BName, BArgs] : Order) {
        if (BArgs != Args || BName.rfind(Op + "/vs ", 0) != 0) continue;
        const std::string Base = BName.substr(Op.size() + 4);
        const Measured& B = All.at({BName, BArgs});
        Paired.emplace_back(Name, Args);
        Paired.emplace_back(BName, BArgs);
        Pairings.insert({Op, Base});
        const std::string Label = LabelOf(Op, Args);
        std::string Instructions;
        if (Counts)
          Instructions.append(" ")
              .append(CountOf(Name, Args))
              .append(" / ")
              .append(CountOf(BName, BArgs))
              .append(" |");
        if (!Sys.Error.empty() || !B.Error.empty()) {
          std::printf("| %s | failed | %s | | | %s |%s\n", Label.c_str(), Base.c_str(),
                      (Sys.Error.empty() ? B.Error : Sys.Error).c_str(), Instructions.c_str());
          V.Met = false;
          continue;
        }
        const double S = Sys.Median(), T = B.Median();
        const double Ratio = T > 0 ? S / T : 0;
        std::string Goal = "NO TARGET";
        if (const benchtargets::Target* G = benchtargets::Find(Op, Base, Held::Ratio))
          Goal = G->By == Held::Shown ? "none" : Judge(Ratio, G->Max, "%.2f", V);
        std::printf("| %s | %s | %s | %s | %.2f | %s |%s\n", Label.c_str(), Spread(Sys).c_str(),
                    Base.c_str(), Spread(B).c_str(), Ratio, Goal.c_str(), Instructions.c_str());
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
    PrintInstructionTargets(SystemRows, Counts, V);
    const std::vector<std::string> Unmatched =
        benchtargets::Unmatched(Pairings, Operations, Complete);
    if (!Unmatched.empty()) {
      std::printf("\nNames that do not meet (bench/Targets.cpp):\n");
      for (const std::string& Line : Unmatched)
        std::printf("  %s\n", Line.c_str());
      V.NamesMeet = false;
    }
    return V;
  }

private:
  // "OPERATION (ARGUMENTS)", or the operation alone.
  static std::string LabelOf(const std::string& Op, const std::string& Args) {
    return Args.empty() ? Op : std::string(Op).append(" (").append(Args).append(")");
  }

  // "<= MAX met" or "<= MAX MISSED"; a miss is noted in V.
  static std::string Judge(double Value, double Max, const char* Format, Verdict& V) {
    const bool Met = Value <= Max;
    V.Met = V.Met && Met;
    char Bound[32];
    std::snprintf(Bound, sizeof Bound, Format, Max);
    return std::string("<= ") + Bound + (Met ? " met" : " MISSED");
  }

  // The targets held in instructions, one line per system row that has one.
  void PrintInstructionTargets(const std::vector<std::pair<std::string, std::string>>& Rows,
                               const std::map<std::string, Count>* Counts, Verdict& V) const {
    bool Header = false;
    for (const auto& [Name, Args] : Rows) {
      const std::string Op = Name.substr(0, Name.rfind('/'));
      const benchtargets::Target* G = benchtargets::Find(Op, "", Held::Instructions);
      if (G == nullptr) continue;
      if (!Header)
        std::printf("\n| Held in instructions | Instructions a step | Target |\n|---|---:|---|\n");
      Header = true;
      const std::string Label = LabelOf(Op, Args);
      if (Counts == nullptr) {
        std::printf("| %s | not counted (make bench-count) | <= %.0f |\n", Label.c_str(), G->Max);
        continue;
      }
      const auto It = Counts->find(All.at({Name, Args}).FullName);
      if (It == Counts->end() || !It->second.Error.empty()) {
        std::printf("| %s | %s | <= %.0f MISSED |\n", Label.c_str(),
                    It == Counts->end() ? "not counted" : It->second.Error.c_str(), G->Max);
        V.Met = false;
        continue;
      }
      std::printf("| %s | %.0f | %s |\n", Label.c_str(), It->second.PerStep,
                  Judge(It->second.PerStep, G->Max, "%.0f", V).c_str());
    }
  }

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

// Rows counted at once: callgrind runs each on one core, on a machine
// shared with other work.
constexpr int kCountJobs = 6;

} // namespace

int main(int argc, char** argv) {
  // Unless told otherwise: fifteen short repetitions in random order, so that
  // a system row and its baseline see the same states of the machine, and the
  // median of the fifteen is reported with their spread. --count, this
  // program's own flag, first counts every selected row's instructions under
  // callgrind, then times them.
  std::vector<char*> Args{argv[0]};
  bool Counting = false;
  for (int I = 1; I < argc; ++I) {
    if (std::string(argv[I]) == "--count")
      Counting = true;
    else
      Args.push_back(argv[I]);
  }
  auto Value = [&](const char* Flag) -> const char* {
    for (const char* A : Args)
      if (std::string(A).rfind(Flag, 0) == 0) return A + std::strlen(Flag);
    return nullptr;
  };
  auto Given = [&](const char* Flag) { return Value(Flag) != nullptr; };
  std::string Repeat = "--benchmark_repetitions=15";
  std::string MinTime = "--benchmark_min_time=0.1";
  std::string Shuffle = "--benchmark_enable_random_interleaving=true";
  if (!Given("--benchmark_repetitions")) Args.push_back(Repeat.data());
  if (!Given("--benchmark_enable_random_interleaving")) Args.push_back(Shuffle.data());
  if (!Given("--benchmark_min_time")) Args.push_back(MinTime.data());
  const char* FilterFlag = Value("--benchmark_filter=");
  const std::string Filter = FilterFlag ? FilterFlag : "";
  const bool Listing = Given("--benchmark_list_tests");
  int Count = int(Args.size());
  Args.push_back(nullptr);
  benchmark::Initialize(&Count, Args.data());
  if (benchmark::ReportUnrecognizedArguments(Count, Args.data())) return 2;
  if (Listing) {
    benchmark::RunSpecifiedBenchmarks();
    return 0;
  }
  std::map<std::string, benchcounts::Count> Counts;
  if (Counting) Counts = benchcounts::CountRows(Filter, kCountJobs);
  std::printf("Machine: %ld CPUs online, %s\n", sysconf(_SC_NPROCESSORS_ONLN), CpuModel().c_str());
  std::fflush(stdout);
  TableReporter Table;
  benchmark::RunSpecifiedBenchmarks(&Table);
  const bool Complete = Filter.empty() || Filter == "." || Filter == ".*" || Filter == "all";
  const TableReporter::Verdict V = Table.Print(Counting ? &Counts : nullptr, Complete);
  benchmark::Shutdown();
  std::printf("\n%s\n", !V.NamesMeet ? "Some row or target names nothing (see above)."
                        : V.Met      ? "Every target met."
                                     : "Some target was missed (see above).");
  // A missed target is a measurement; a name that meets nothing is a fault.
  return V.NamesMeet ? 0 : 1;
}
