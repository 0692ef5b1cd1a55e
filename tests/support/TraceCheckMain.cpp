// trace_check FILE: judges a trace file as tests/support/TraceCheck.h says,
// for the traces the page writes. Prints one line of figures as JSON, then
// each fault on a line of its own; exit code 0 when there is none, 1 when
// there are faults, 2 when the file is not JSON.
#include "tests/support/TraceCheck.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

int main(int Argc, char** Argv) {
  if (Argc != 2) {
    std::fprintf(stderr, "usage: trace_check FILE\n");
    return 2;
  }
  std::ifstream In(Argv[1], std::ios::binary);
  const std::string Text((std::istreambuf_iterator<char>(In)), {});
  tracejson::Json File;
  if (!tracejson::ParseJson(Text, File)) {
    std::fprintf(stderr, "%s: not one whole JSON value\n", Argv[1]);
    return 2;
  }
  const tracejson::Checked C = tracejson::CheckTrace(File);
  std::printf(
      "{\"frames\": %zu, \"residency\": %zu, \"stayed\": %zu, \"arrows\": %zu, \"dangling\": %zu, "
      "\"page ins\": %zu, \"write-backs\": %zu, \"exchanges\": %zu, \"faults\": %zu}\n",
      C.Frames, C.Residency, C.Stayed, C.Arrows.size(), C.Dangling, C.PageIns, C.WriteBacks,
      C.Exchanges, C.Faults.size());
  for (const std::string& F : C.Faults)
    std::printf("%s\n", F.c_str());
  return C.Faults.empty() ? 0 : 1;
}
