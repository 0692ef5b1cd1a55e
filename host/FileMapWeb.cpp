// The browser's module maps a file only as a private copy written back at
// its end, not as a shared map of its bytes: every map is refused, and its
// files move by plain reads and writes.
#include "host/FileMap.h"

#include <cerrno>
#include <cstring>

namespace host {

int ReserveFile(int, uint64_t, uint64_t) {
  return EOPNOTSUPP;
}

uint8_t* MapFile(int, size_t) {
  return nullptr;
}

uint8_t* GrowMap(uint8_t*, size_t, size_t) {
  return nullptr;
}

void UnmapFile(uint8_t*, size_t) {}

bool CopyWithMap(void* To, const void* From, size_t N) {
  std::memcpy(To, From, N);
  return true;
}

} // namespace host
