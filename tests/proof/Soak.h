// The soak's seed and step count, read from the test program's command line
// (--seed=N --steps=M after the test framework's own flags).
#pragma once

#include <cstdint>

namespace proof {

struct SoakSettings {
  uint64_t Seed = 1;
  uint64_t Steps = 0; // 0: no soak
};

const SoakSettings& Soak();

} // namespace proof
