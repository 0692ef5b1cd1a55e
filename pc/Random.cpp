// A 32-bit linear congruential generator; a draw scales the seed's 32 bits
// onto 0..N-1 by a multiply, so every bound uses the high bits.
#include "pc/Random.h"

#include "pc/Devices.h"
#include "pc/Machine.h"

#include <chrono>
#include <ctime>

namespace pc {

namespace {

struct RandomState {
  uint32_t Seed = 0;
};

RandomState Rng;

uint32_t MsSinceMidnight() {
  using namespace std::chrono;
  auto Now = system_clock::now();
  std::time_t T = system_clock::to_time_t(Now);
  std::tm Local{};
  localtime_r(&T, &Local);
  auto Ms = uint32_t(duration_cast<milliseconds>(Now.time_since_epoch()).count() % 1000);
  uint32_t Seconds = uint32_t((Local.tm_hour * 60 + Local.tm_min) * 60 + Local.tm_sec);
  return Seconds * 1000u + Ms;
}

} // namespace

void RandomPowerOn() {
  Rng = RandomState{};
}

void Randomize() {
  const auto& Fixed = Profile().RandomSeed;
  Rng.Seed = Fixed ? *Fixed : MsSinceMidnight();
}

uint16_t Random(uint16_t N) {
  Rng.Seed = Rng.Seed * 134775813u + 1u;
  return uint16_t((uint64_t(Rng.Seed) * N) >> 32);
}

} // namespace pc
