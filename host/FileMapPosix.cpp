// Shared maps of files on a POSIX host. A store into a map or a load from it
// that the file cannot back (another process cut the file short under the
// map, or a file system that allocates at write time found its disk full)
// arrives as SIGBUS; inside a copy the handler jumps back out of the copy,
// which then reports it, and the caller moves the record by a plain read or
// write instead, as if no map had been made.
#include "host/FileMap.h"

#include <atomic>
#include <cerrno>
#include <csetjmp>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>

namespace host {

namespace {

sigjmp_buf CopyFault;
volatile sig_atomic_t Copying = 0;

// A fault inside a copy ends the copy; any other SIGBUS, a fault outside
// every map or one sent by a process, takes its default course.
void OnBusError(int Sig, siginfo_t* Info, void*) {
  if (Copying && Info->si_code > 0) {
    Copying = 0;
    siglongjmp(CopyFault, 1);
  }
  std::signal(Sig, SIG_DFL);
  std::raise(Sig);
}

void CatchBusErrors() {
  static bool Caught = false;
  if (Caught) return;
  Caught = true;
  struct sigaction A {};
  A.sa_sigaction = OnBusError;
  // Not held while it runs: the jump leaves it, and the signal mask is not
  // saved and restored around each copy (a system call each way).
  A.sa_flags = SA_SIGINFO | SA_NODEFER;
  sigemptyset(&A.sa_mask);
  ::sigaction(SIGBUS, &A, nullptr);
}

} // namespace

int ReserveFile(int Fd, uint64_t From, uint64_t To) {
  int E;
  do {
    E = ::posix_fallocate(Fd, off_t(From), off_t(To - From));
  } while (E == EINTR);
  return E;
}

uint8_t* MapFile(int Fd, size_t Bytes) {
  void* M = ::mmap(nullptr, Bytes, PROT_READ | PROT_WRITE, MAP_SHARED, Fd, 0);
  if (M == MAP_FAILED) return nullptr;
  CatchBusErrors();
  return static_cast<uint8_t*>(M);
}

// Where the map cannot be moved as a whole (no mremap), it does not grow and
// its file goes on by plain reads and writes.
uint8_t* GrowMap(uint8_t* Map, size_t Old, size_t NewBytes) {
#ifdef MREMAP_MAYMOVE
  void* M = ::mremap(Map, Old, NewBytes, MREMAP_MAYMOVE);
  return M == MAP_FAILED ? nullptr : static_cast<uint8_t*>(M);
#else
  (void)Map, (void)Old, (void)NewBytes;
  return nullptr;
#endif
}

void UnmapFile(uint8_t* Map, size_t Bytes) {
  ::munmap(Map, Bytes);
}

bool CopyWithMap(void* To, const void* From, size_t N) {
  if (sigsetjmp(CopyFault, 0) != 0) return false;
  Copying = 1;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  std::memcpy(To, From, N);
  std::atomic_signal_fence(std::memory_order_seq_cst);
  Copying = 0;
  return true;
}

} // namespace host
