// The command lines of vmtest and vmstress as their mains declare them, for
// the fuzz target that reads them in-process. Kept beside the mains' own
// declarations: a new option of a program belongs in both.
#pragma once

#include "runtime/Program.h"

#include <cstdint>
#include <memory>

namespace fuzzlines {

struct ProgramLine {
  // vmstress's line when Stress, else vmtest's.
  explicit ProgramLine(bool Stress);
  ProgramLine(const ProgramLine&) = delete;
  ProgramLine& operator=(const ProgramLine&) = delete;

  // vmstress's own numbers, which its line sets.
  uint32_t Records = 10000;
  uint32_t Seed = 1;
  std::unique_ptr<runtime::Program> Run;
};

} // namespace fuzzlines
