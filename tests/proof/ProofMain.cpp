// The proof suite's own main: the framework's flags first, then the soak's.
#include "tests/proof/Soak.h"
#include "tests/support/TestMain.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <iostream>

namespace proof {

namespace {
// Filled in by main before the tests start; tests read it through Soak().
SoakSettings Settings;
}

const SoakSettings& Soak() {
  return Settings;
}

} // namespace proof

int main(int argc, char** argv) {
  // Removes the flags it recognises from argv and lowers argc, so the loop sees only the rest.
  testing::InitGoogleTest(&argc, argv);
  for (int I = 1; I < argc; ++I) {
    const char* A = argv[I];
    if (std::strcmp(A, "--") == 0) continue;
    if (std::strncmp(A, "--seed=", 7) == 0) {
      proof::Settings.Seed = std::strtoull(A + 7, nullptr, 10);
    } else if (std::strncmp(A, "--steps=", 8) == 0) {
      // Text that is not a number gives 0, which skips the soak.
      proof::Settings.Steps = std::strtoull(A + 8, nullptr, 10);
    } else {
      std::cerr << "unknown argument " << A << " (the soak takes --seed=N --steps=M)\n";
      // Ends before any test runs, so a mistyped flag cannot pass unnoticed.
      return 2;
    }
  }
  return testmain::ExitCode(RUN_ALL_TESTS());
}
