// Runs a built program of the project as a user would, in a fresh folder of
// its own, and keeps its output, its exit code and the trace it wrote.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace demotest {

struct ProgramRun {
  int ExitCode = -1;
  std::vector<std::string> Out;
  std::string Trace; // the trace file's text; empty when there was none
};

// Runs Program with Args in a fresh folder; the trace goes to trace.json there.
inline ProgramRun RunProgram(const std::string& Program, const std::string& Args, bool Traced) {
  const std::filesystem::path Dir =
      std::filesystem::temp_directory_path() / ("tavemor-trace-" + std::to_string(::getpid()) +
                                                "-" + std::to_string(std::random_device{}()));
  std::filesystem::create_directory(Dir);
  const std::string Cmd = "cd '" + Dir.string() + "' && '" + Program + "' " + Args +
                          (Traced ? " --trace trace.json" : "") + " 2>&1";
  ProgramRun R;
  FILE* P = ::popen(Cmd.c_str(), "r");
  std::string Text;
  char Buf[4096];
  size_t N;
  while (P && (N = std::fread(Buf, 1, sizeof Buf, P)) > 0)
    Text.append(Buf, N);
  const int Status = P ? ::pclose(P) : -1;
  R.ExitCode = WIFEXITED(Status) ? WEXITSTATUS(Status) : -1;
  std::istringstream Lines(Text);
  for (std::string L; std::getline(Lines, L);)
    R.Out.push_back(L);
  std::ifstream In(Dir / "trace.json");
  std::stringstream Whole;
  Whole << In.rdbuf();
  R.Trace = Whole.str();
  std::error_code Ec;
  std::filesystem::remove_all(Dir, Ec);
  return R;
}

} // namespace demotest
