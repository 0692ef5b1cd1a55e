// The random generator.
#pragma once

#include <cstdint>

namespace pc {

// Seeds the generator from the time of day (or from the profile's fixed seed).
void Randomize();
// A number from 0 to N - 1 (0 when N is 0).
uint16_t Random(uint16_t N);

} // namespace pc
