// Memory comes from the C library alone, so that every host the PC is built
// for provides it in the same way; no mapping call of the host's is needed.
#include "host/HostMemory.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace host {

namespace {

// Host pages and more: the kernel's and the C library's bulk copies (a file
// record read straight into a frame) run at full speed only into memory of
// this alignment, as the host's own mappings always are.
constexpr size_t kAlignment = 4096;

} // namespace

uint8_t* TakeHostMemory(size_t Bytes, const char* What) {
  const size_t Rounded = (Bytes / kAlignment + 1) * kAlignment;
  void* M = std::aligned_alloc(kAlignment, Rounded);
  if (M == nullptr) HostRefused(What, Bytes);
  // Writing every byte makes the memory zero and brings in every host page
  // now rather than on the program's first use of each.
  std::memset(M, 0, Rounded);
  return static_cast<uint8_t*>(M);
}

void GiveHostMemory(uint8_t* Memory) {
  std::free(Memory);
}

void HostRefused(const char* What, size_t Bytes) {
  if (Bytes > 0)
    std::fprintf(stderr, "%s: the host refused %zu bytes of memory\n", What, Bytes);
  else
    std::fprintf(stderr, "%s: the host refused memory\n", What);
  std::fflush(stderr);
  std::exit(kHostFailureExit);
}

} // namespace host
