// The PC's address space is a memory file, not anonymous memory, so that any
// window of it can be covered by a page of another memory file (the EMS board's
// expanded memory) and later uncovered again by mapping the PC's own file back
// at the same offset: nothing is copied either way, and what lay under a window
// is exactly what reappears.
#include "platform/RealMemory.h"

#include "platform/FarPtr.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace pc {

namespace {

struct RealMemoryState {
  int Fd = -1;      // the PC's memory file
  size_t Bytes = 0; // kMemorySize rounded up to the host page
};

RealMemoryState Mem;

[[noreturn]] void HostFailure(const char* What) {
  std::fprintf(stderr, "Real memory: %s failed: %s\n", What, std::strerror(errno));
  // The host refused what the PC needs (memory, a file size limit): the PC
  // cannot run, which is no fault of the program's, so no core dump; 71 is
  // the usual code for a failure of the host.
  std::exit(71);
}

void CheckWindow(uint32_t L, uint32_t Bytes) {
  const uint32_t Page = uint32_t(sysconf(_SC_PAGESIZE));
  if (MemoryBase == nullptr || L % Page != 0 || Bytes % Page != 0 || Bytes == 0 ||
      uint64_t(L) + Bytes > Mem.Bytes) {
    std::fprintf(stderr, "Real memory: window %05X+%X is not whole host pages inside memory\n",
                 unsigned(L), unsigned(Bytes));
    std::abort();
  }
}

// Shows Bytes of Fd from FdOffset at L, in place of whatever is shown there.
void MapAt(uint32_t L, uint32_t Bytes, int Fd, uint64_t FdOffset) {
  void* Want = MemoryBase + L;
  void* Got =
      mmap(Want, Bytes, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_FIXED, Fd, off_t(FdOffset));
  if (Got == MAP_FAILED) HostFailure("mmap of a window");
}

} // namespace

void RealMemoryOn() {
  if (MemoryBase != nullptr) RealMemoryOff();
  const size_t Page = size_t(sysconf(_SC_PAGESIZE));
  Mem.Bytes = (size_t(kMemorySize) + Page - 1) / Page * Page;
  Mem.Fd = memfd_create("pc-memory", MFD_CLOEXEC);
  if (Mem.Fd < 0) HostFailure("memfd_create");
  // A fresh memory file reads as zeros: the PC starts with cleared memory.
  if (ftruncate(Mem.Fd, off_t(Mem.Bytes)) != 0) HostFailure("ftruncate");
  // The PC's memory is there from power-on, as a real machine's is: fault it
  // all in now rather than on the program's first touch of each page.
  void* Base =
      mmap(nullptr, Mem.Bytes, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_POPULATE, Mem.Fd, 0);
  if (Base == MAP_FAILED) HostFailure("mmap");
  MemoryBase = static_cast<uint8_t*>(Base);
}

void RealMemoryOff() {
  if (MemoryBase == nullptr) return;
  // One munmap removes the PC's memory together with every window laid over it.
  munmap(MemoryBase, Mem.Bytes);
  close(Mem.Fd);
  MemoryBase = nullptr;
  Mem = RealMemoryState{};
}

void RealMemoryOverlay(uint32_t L, uint32_t Bytes, int Fd, uint64_t FdOffset) {
  CheckWindow(L, Bytes);
  MapAt(L, Bytes, Fd, FdOffset);
}

void RealMemoryRestore(uint32_t L, uint32_t Bytes) {
  CheckWindow(L, Bytes);
  MapAt(L, Bytes, Mem.Fd, L);
}

} // namespace pc
