// Files served from shared maps of themselves. The map covers a reservation
// of the file's blocks that starts at 1 MiB and doubles, so the file is
// longer than its records while it is mapped; every way the program ends
// cuts it back to the end of its last record first (the close, the exit, the
// ending signals' last action), so that it is left as plain writes leave it.
#include "pc/MappedFile.h"

#include "host/FileMap.h"
#include "host/Host.h"
#include "pc/RunError.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace pc {

namespace {

constexpr uint64_t kFirstMap = uint64_t(1) << 20;
// Records smaller than a host page gain nothing from a map.
constexpr uint16_t kLeastMappedRecord = 4096;

// The files whose length the end of the program must set.
constexpr int kMostServed = 4;
File* Served[kMostServed] = {};
// While a reservation grows a file: its length once the reservation is done.
uint64_t Reserving = 0;

// A write into a map that an ending signal must not leave half done: a
// plain write moves its record whole or not at all.
struct Store {
  uint8_t* To = nullptr;
  const char* From = nullptr;
  size_t N = 0; // 0: none under way
  int Fd = -1;
  uint64_t End = 0; // the byte after the record in the file
};
Store InFlight;

void Fence() {
  std::atomic_signal_fence(std::memory_order_seq_cst);
}

// The file is set back to its own length unless another process has set its
// length since the map grew: a file still as long as the map (or as the
// reservation under way) is cut; any other length is that process's, and
// plain writes would have left it too. After a failed reservation (Failed),
// which may have lengthened the file part of the way, it is cut whatever
// its length. Async-signal-safe.
int CutBack(const File& F, bool Failed = false) {
  struct stat St {};
  if (!Failed && ::fstat(F.Fd, &St) != 0) return -1;
  const uint64_t Size = uint64_t(St.st_size);
  if (!Failed && Size != F.Mapped && Size != Reserving) return 0;
  int R;
  do {
    R = ::ftruncate(F.Fd, off_t(F.Length));
  } while (R < 0 && errno == EINTR);
  return R;
}

// An ending signal's last action, and the exit's: the record under way
// finished, where the file still backs it, and every served file cut back.
void CutBackAll() {
  if (InFlight.N != 0) {
    struct stat St {};
    if (::fstat(InFlight.Fd, &St) == 0 && uint64_t(St.st_size) >= InFlight.End)
      std::memcpy(InFlight.To, InFlight.From, InFlight.N);
    InFlight.N = 0;
  }
  for (File* F : Served)
    if (F != nullptr) CutBack(*F);
}

bool Serve(File& F) {
  static bool Hooked = false;
  if (!Hooked) {
    Hooked = true;
    std::atexit(CutBackAll);
    host::CatchEndSignals(CutBackAll);
  }
  const host::EndSignalsHeld Held;
  for (File*& Slot : Served)
    if (Slot == nullptr) {
      Slot = &F;
      return true;
    }
  return false;
}

void Unserve(File& F) {
  const host::EndSignalsHeld Held;
  for (File*& Slot : Served)
    if (Slot == &F) Slot = nullptr;
}

// F goes on by plain reads and writes, its reserved tail gone; Bytes of it
// are mapped, and Failed says a reservation failed.
void LeaveMap(File& F, uint64_t Bytes, const char* Place, bool Failed = false) {
  host::UnmapFile(F.Map, size_t(Bytes));
  F.Map = nullptr;
  const int R = CutBack(F, Failed);
  const int E = errno;
  Unserve(F);
  F.Mapped = 0;
  if (R < 0) RunError(DosErrorOf(E, true), Place);
}

// Reserves the file's blocks from the map's end to To.
bool Reserve(File& F, uint64_t To) {
  Reserving = To;
  Fence();
  const bool Done = host::ReserveFile(F.Fd, F.Mapped, To) == 0;
  Fence();
  if (Done) F.Mapped = To;
  Reserving = 0;
  return Done;
}

// The map made to reach End, doubling; false when it cannot, F then plain.
[[gnu::noinline]] bool Grow(File& F, uint64_t End, const char* Place) {
  uint64_t Bytes = F.Mapped;
  while (Bytes < End)
    Bytes *= 2;
  const uint64_t Old = F.Mapped;
  if (Bytes != size_t(Bytes) || !Reserve(F, Bytes)) {
    LeaveMap(F, Old, Place, true);
    return false;
  }
  uint8_t* M = host::GrowMap(F.Map, size_t(Old), size_t(Bytes));
  if (M == nullptr) {
    // The file holds the new reservation, which goes with the rest; the map
    // itself did not grow.
    LeaveMap(F, Old, Place);
    return false;
  }
  F.Map = M;
  return true;
}

} // namespace

void StartMap(File& F) {
  if (F.RecSize < kLeastMappedRecord) return;
  if (const char* Plain = std::getenv("TAVEMOR_PLAIN_FILES"); Plain && std::strcmp(Plain, "1") == 0)
    return;
  F.Length = F.Mapped = 0;
  if (!Serve(F)) return;
  uint8_t* M = Reserve(F, kFirstMap) ? host::MapFile(F.Fd, size_t(kFirstMap)) : nullptr;
  if (M == nullptr) {
    // Back to the empty file that FileCreate made.
    CutBack(F, true);
    F.Mapped = 0;
    Unserve(F);
    return;
  }
  F.Map = M;
}

bool MoveMapped(File& F, char* P, size_t N, bool IsWrite, const char* Place) {
  const uint64_t End = F.Pos + N;
  if (!IsWrite) {
    if (End > F.Length) RunError(kShortRead, Place);
    if (!host::CopyWithMap(P, F.Map + F.Pos, N)) {
      LeaveMap(F, F.Mapped, Place);
      return false;
    }
    F.Pos = End;
    return true;
  }
  if (End > F.Mapped && !Grow(F, End, Place)) return false;
  const uint64_t Before = F.Length;
  // N last, so that a signal never finds it set beside another record's
  // addresses.
  InFlight.To = F.Map + F.Pos;
  InFlight.From = P;
  InFlight.Fd = F.Fd;
  InFlight.End = End;
  Fence();
  InFlight.N = N;
  Fence();
  if (End > F.Length) F.Length = End;
  Fence();
  const bool Moved = host::CopyWithMap(F.Map + F.Pos, P, N);
  Fence();
  InFlight.N = 0;
  if (!Moved) {
    F.Length = Before;
    LeaveMap(F, F.Mapped, Place);
    return false;
  }
  F.Pos = End;
  return true;
}

void EndMap(File& F, const char* Place) {
  LeaveMap(F, F.Mapped, Place);
}

} // namespace pc
