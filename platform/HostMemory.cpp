// Memory comes from the C library alone, so that every host the PC is built
// for provides it in the same way; no mapping call of the host's is needed.
#include "platform/HostMemory.h"

#include <cstdio>
#include <cstdlib>

namespace pc {

namespace {

// No host has smaller pages: one store in every step reaches each of them.
constexpr size_t kTouchStep = 4096;

} // namespace

uint8_t* TakeHostMemory(size_t Bytes, const char* What) {
  void* M = std::calloc(Bytes == 0 ? 1 : Bytes, 1);
  if (M == nullptr) HostRefused(What, Bytes);
  // A large calloc is the host's fresh zero pages, not yet faulted in: touch
  // them now rather than on the program's first use of each page.
  volatile uint8_t* Touch = static_cast<uint8_t*>(M);
  for (size_t I = 0; I < Bytes; I += kTouchStep)
    Touch[I] = 0;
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

} // namespace pc
