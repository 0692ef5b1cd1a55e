// The allocator's two workloads, shared by the allocator's rows and their
// baselines so that all of them do the same work. The mix keeps kLive blocks
// alive; each step gives back the block in a random slot and takes a block of
// a random size in its place. Sizes are weighted towards small records, as a
// program's list nodes are, with some up to a whole page.
#pragma once

#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

namespace allocmix {

inline constexpr uint16_t kPairBytes = 264;
inline constexpr size_t kLive = 64;
inline constexpr size_t kSteps = 4096; // the sequence repeats after this many steps
inline constexpr uint32_t kSeed = 1992;

struct Mix {
  std::vector<uint16_t> Sizes; // size of the block taken at each step
  std::vector<uint16_t> Slots; // slot given back at each step
};

inline const Mix& TheMix() {
  static const Mix M = [] {
    Mix R;
    std::mt19937 Gen(kSeed);
    std::uniform_int_distribution<int> Small(8, 512), Large(513, 8192), Pick(0, 7),
        Slot(0, int(kLive) - 1);
    for (size_t I = 0; I < kSteps; ++I) {
      R.Sizes.push_back(uint16_t(Pick(Gen) == 0 ? Large(Gen) : Small(Gen)));
      R.Slots.push_back(uint16_t(Slot(Gen)));
    }
    return R;
  }();
  return M;
}

} // namespace allocmix
