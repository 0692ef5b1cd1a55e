// The count of a row's loop: callgrind zeroes its counters on entry to the
// library's State::ResumeTiming and dumps them on entry to State::PauseTiming,
// so that each dump holds one timed stretch; a dump on entry to
// State::StartKeepRunning marks where a batch of iterations begins. The
// library runs batches of growing length until one is long enough and
// reports that last one: the count is the sum of the timed stretches after
// the last batch's start, over the iterations the run reports.
#include "bench/Counts.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string_view>
#include <vector>

extern char** environ;

namespace benchcounts {

namespace {

namespace fs = std::filesystem;

// Under callgrind a row runs some 50 times slower; this much of its time is
// enough for a count whose last digits hold from run to run.
constexpr const char* kCountedTime = "--benchmark_min_time=0.2";

// Starts Args with its output and errors in Log; the child's id, or -1.
pid_t Start(const std::vector<std::string>& Args, const fs::path& Log) {
  std::vector<char*> Argv;
  Argv.reserve(Args.size() + 1);
  for (const std::string& A : Args)
    Argv.push_back(const_cast<char*>(A.c_str()));
  Argv.push_back(nullptr);
  posix_spawn_file_actions_t Actions;
  posix_spawn_file_actions_init(&Actions);
  posix_spawn_file_actions_addopen(&Actions, STDOUT_FILENO, Log.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&Actions, STDOUT_FILENO, STDERR_FILENO);
  pid_t Pid = -1;
  if (posix_spawnp(&Pid, Argv[0], &Actions, nullptr, Argv.data(), environ) != 0) Pid = -1;
  posix_spawn_file_actions_destroy(&Actions);
  return Pid;
}

std::string ReadAll(const fs::path& P) {
  std::ifstream In(P);
  std::ostringstream S;
  S << In.rdbuf();
  return S.str();
}

// The row's name as a filter that selects it alone.
std::string ExactFilter(const std::string& Name) {
  std::string F = "--benchmark_filter=^";
  for (char C : Name) {
    if (std::string_view("\\^$.|?*+()[]{}").find(C) != std::string_view::npos) F += '\\';
    F += C;
  }
  return F + "$";
}

// The rows the filter selects, as the library lists them.
std::vector<std::string> ListRows(const fs::path& Self, const std::string& Filter,
                                  const fs::path& Dir) {
  const fs::path Log = Dir / "rows";
  std::vector<std::string> Args{Self.string(), "--benchmark_list_tests=true"};
  if (!Filter.empty()) Args.push_back("--benchmark_filter=" + Filter);
  int Status = 0;
  const pid_t Pid = Start(Args, Log);
  if (Pid < 0 || waitpid(Pid, &Status, 0) != Pid || Status != 0) return {};
  std::vector<std::string> Rows;
  std::istringstream In(ReadAll(Log));
  for (std::string Line; std::getline(In, Line);)
    if (!Line.empty()) Rows.push_back(Line);
  return Rows;
}

// The iterations of the last run the library reported in its JSON file; 0
// if none, or if the run failed.
uint64_t ReportedIterations(const std::string& Json) {
  uint64_t Iterations = 0;
  for (size_t At = Json.find("\"run_type\": \"iteration\""); At != std::string::npos;
       At = Json.find("\"run_type\": \"iteration\"", At + 1)) {
    const size_t Field = Json.find("\"iterations\": ", At);
    if (Field == std::string::npos) return 0;
    Iterations = std::strtoull(Json.c_str() + Field + 14, nullptr, 10);
  }
  return Json.find("\"error_occurred\": true") == std::string::npos ? Iterations : 0;
}

// The instructions of the timed stretches after the last batch's start.
uint64_t TimedInstructions(const fs::path& Dir) {
  std::vector<std::pair<int, fs::path>> Dumps;
  for (const fs::directory_entry& E : fs::directory_iterator(Dir)) {
    const std::string Name = E.path().filename().string();
    if (Name.rfind("cg.out.", 0) == 0) Dumps.emplace_back(std::atoi(Name.c_str() + 7), E.path());
  }
  std::sort(Dumps.begin(), Dumps.end());
  uint64_t Sum = 0;
  for (const auto& [Number, Path] : Dumps) {
    const std::string Text = ReadAll(Path);
    if (Text.find("Trigger: --dump-before=benchmark::State::StartKeepRunning") !=
        std::string::npos) {
      Sum = 0;
      continue;
    }
    if (Text.find("Trigger: --dump-before=benchmark::State::PauseTiming") == std::string::npos)
      continue;
    if (const size_t At = Text.find("\nsummary: "); At != std::string::npos)
      Sum += std::strtoull(Text.c_str() + At + 10, nullptr, 10);
  }
  return Sum;
}

std::vector<std::string> CountCommand(const fs::path& Self, const std::string& Row,
                                      const fs::path& Dir) {
  return {"valgrind",
          "--tool=callgrind",
          "--callgrind-out-file=" + (Dir / "cg.out").string(),
          "--dump-line=no",
          "--zero-before=benchmark::State::ResumeTiming*",
          "--dump-before=benchmark::State::PauseTiming*",
          "--dump-before=benchmark::State::StartKeepRunning*",
          Self.string(),
          ExactFilter(Row),
          "--benchmark_repetitions=1",
          "--benchmark_enable_random_interleaving=false",
          kCountedTime,
          "--benchmark_out=" + (Dir / "run.json").string(),
          "--benchmark_out_format=json"};
}

Count Collect(const fs::path& Dir, int Status) {
  Count C;
  const uint64_t Iterations = ReportedIterations(ReadAll(Dir / "run.json"));
  if (Status != 0 || Iterations == 0) {
    C.Error = "no count (see " + (Dir / "log").string() + ")";
    return C;
  }
  C.PerStep = double(TimedInstructions(Dir)) / double(Iterations);
  return C;
}

} // namespace

std::map<std::string, Count> CountRows(const std::string& Filter, int Jobs) {
  std::map<std::string, Count> Counts;
  const fs::path Self = fs::read_symlink("/proc/self/exe");
  std::string Template = (fs::temp_directory_path() / "tavemor-count-XXXXXX").string();
  if (mkdtemp(Template.data()) == nullptr) {
    std::perror("bench: a folder for the counts");
    return Counts;
  }
  const fs::path Top = Template;
  const std::vector<std::string> Rows = ListRows(Self, Filter, Top);
  if (Rows.empty()) std::fprintf(stderr, "bench: no rows to count\n");
  std::map<pid_t, size_t> Running;
  bool Kept = false; // a failed row's folder stays for its log
  auto Reap = [&] {
    int Status = 0;
    const pid_t Pid = wait(&Status);
    if (Pid < 0) {
      for (const auto& [Lost, Row] : Running)
        Counts[Rows[Row]].Error = "its count was lost";
      Running.clear();
      return;
    }
    const auto It = Running.find(Pid);
    if (It == Running.end()) return;
    const Count C = Collect(Top / std::to_string(It->second), Status);
    Kept = Kept || !C.Error.empty();
    Counts[Rows[It->second]] = C;
    std::fprintf(stderr, "counted %zu of %zu: %s\n", Counts.size(), Rows.size(),
                 Rows[It->second].c_str());
    Running.erase(It);
  };
  for (size_t I = 0; I < Rows.size(); ++I) {
    while (Running.size() >= size_t(std::max(Jobs, 1)))
      Reap();
    const fs::path Dir = Top / std::to_string(I);
    fs::create_directory(Dir);
    const pid_t Pid = Start(CountCommand(Self, Rows[I], Dir), Dir / "log");
    if (Pid < 0) {
      Counts[Rows[I]].Error = "valgrind could not be started (is it installed?)";
      continue;
    }
    Running[Pid] = I;
  }
  while (!Running.empty())
    Reap();
  if (!Kept) {
    std::error_code Ec;
    fs::remove_all(Top, Ec);
  }
  return Counts;
}

} // namespace benchcounts
