// The program data area: records that must have a real-mode address, such as
// a buffer handed to a driver in ES:DI. Taken once, kept until power-off.
#pragma once

#include "pc/FarPtr.h"

#include <cstdint>

namespace pc {

// Bytes of zeroed program data, paragraph aligned. Running out is a fault of
// the program's build, reported as run-time error 203.
FarBytes StaticAlloc(uint32_t Bytes, const char* Place = __builtin_FUNCTION());

} // namespace pc
