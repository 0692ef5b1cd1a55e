// The buffer holds the header (in the first buffer only) and whole records;
// what the file lacks is Buffer[Written, Used). Each write and the step of
// Written after it happen with the end signals held, so the signal's last
// action sees exactly what the file lacks; the waits for a slow reader
// happen with the signals open. The check of the records that have left the
// buffer is kept in Hash and Count, stepped with them while the signals are
// held, so the last action adds only the buffer's records to it.
#include "host/RefWriter.h"

#include "host/Descriptor.h"
#include "host/Host.h"
#include "host/OutputFailure.h"
#include "host/OwedBytes.h"
#include "host/RefForm.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace host {

namespace {

using namespace refs;

constexpr size_t kBufferBytes = 1 << 16;

std::atomic<int> Out{-1};
std::string Path;
alignas(8) uint8_t Buffer[kBufferBytes + kHeaderBytes];
std::atomic<size_t> Used{0};    // bytes of Buffer that hold the header or whole records
std::atomic<size_t> Written{0}; // bytes of Buffer already in the file
size_t RecordsFrom = 0;         // where the buffer's records begin
uint32_t Hash = kFnvBasis;      // the check of the records that left the buffer
uint32_t Count = 0;             // and their number
bool Begun = false, Ended = false, Failed = false, AtExitSet = false;

// The end record and trailer after the buffer's records, at To; its size.
// Async-signal-safe.
size_t Trailer(uint8_t* To, uint16_t How, size_t Upto) {
  const size_t Bytes = Upto - RecordsFrom;
  const uint32_t H = FnvAdd(Hash, Buffer + RecordsFrom, Bytes);
  const uint32_t N = Count + uint32_t(Bytes / 2);
  const uint16_t End = kEnd | How;
  std::memcpy(To, &End, 2);
  std::memcpy(To + 2, &N, 4);
  std::memcpy(To + 6, &H, 4);
  return kTrailerBytes;
}

// Writes Buffer[Written, Used) and empties the buffer; 0 or the host's error.
int Drain() {
  const char* Base = reinterpret_cast<const char*>(Buffer);
  if (const int Error = DrainOwed(Out.load(), Base, Written, Used)) return Error;
  const EndSignalsHeld Held;
  const size_t End = Used.load();
  Hash = FnvAdd(Hash, Buffer + RecordsFrom, End - RecordsFrom);
  Count += uint32_t((End - RecordsFrom) / 2);
  RecordsFrom = 0;
  Written.store(0);
  Used.store(0);
  return 0;
}

void Stop(int E) {
  Failed = true;
  RefsWriting = false;
  OutputFailed("Reference file", Path, E);
}

// The end on a signal: what the file lacks and the end record.
// Async-signal-safe.
void EndOnSignal() {
  const int Fd = Out.load();
  if (Fd < 0 || Failed || !Begun) return;
  const long long Deadline = MonotonicNs() + kLastActionMs * 1'000'000LL;
  const size_t At = Written.load(), End = Used.load();
  std::atomic_signal_fence(std::memory_order_acquire);
  if (WriteBefore(Fd, std::string_view(reinterpret_cast<const char*>(Buffer) + At, End - At),
                  Deadline) != 0 ||
      Ended)
    return;
  uint8_t Tail[kTrailerBytes];
  Trailer(Tail, kCut, End);
  WriteBefore(Fd, std::string_view(reinterpret_cast<const char*>(Tail), sizeof Tail), Deadline);
}

void Append(const void* Bytes, size_t N) {
  if (Used.load() + N > kBufferBytes)
    if (const int E = Drain()) return Stop(E);
  std::memcpy(Buffer + Used.load(), Bytes, N);
  std::atomic_signal_fence(std::memory_order_release);
  Used.store(Used.load() + N);
}

} // namespace

void RefsStart(int Fd, const std::string& FilePath) {
  RefsClose();
  Path = FilePath;
  Used.store(0);
  Written.store(0);
  RecordsFrom = 0;
  Hash = kFnvBasis;
  Count = 0;
  Begun = Ended = Failed = false;
  if (const int Flags = ::fcntl(Fd, F_GETFL); Flags >= 0) ::fcntl(Fd, F_SETFL, Flags | O_NONBLOCK);
  Out.store(Fd);
  if (!AtExitSet) {
    std::atexit(RefsClose);
    AtExitSet = true;
  }
  CatchEndSignals(EndOnSignal);
}

bool RefsFileOpen() {
  return Out.load() >= 0;
}

void RefsBegin(uint16_t Conventional, uint16_t Ems, uint16_t Pages) {
  if (Out.load() < 0 || Begun || Failed) return;
  uint8_t Header[kHeaderBytes];
  std::memcpy(Header, kMagic, sizeof kMagic);
  const uint16_t Fields[] = {kVersion, Conventional, Ems, Pages};
  std::memcpy(Header + sizeof kMagic, Fields, sizeof Fields);
  static_assert(sizeof kMagic + sizeof Fields == kHeaderBytes);
  Append(Header, sizeof Header);
  RecordsFrom = Used.load();
  Begun = true;
  RefsWriting = !Failed;
}

void RefsRecord(uint16_t Record) {
  if (!RefsWriting) return;
  Append(&Record, 2);
}

void RefsTick() {
  if (!RefsWriting) return;
  const size_t End = Used.load();
  if (End >= RecordsFrom + 2) {
    uint16_t Last;
    std::memcpy(&Last, Buffer + End - 2, 2);
    if ((Last & ~kArgMask) == kTicks && (Last & kArgMask) < kArgMask) {
      ++Last;
      std::memcpy(Buffer + End - 2, &Last, 2);
      return;
    }
  }
  RefsRecord(kTicks | 1);
}

void RefsEnd(uint16_t How) {
  if (!RefsWriting) return;
  uint8_t Tail[kTrailerBytes];
  if (Used.load() + sizeof Tail > kBufferBytes)
    if (const int E = Drain()) return Stop(E);
  {
    const EndSignalsHeld Held;
    Append(Tail, Trailer(Tail, How, Used.load()));
    Ended = true;
  }
  RefsWriting = false;
  if (const int E = Drain()) Stop(E);
}

void RefsClose() {
  if (Out.load() < 0) return;
  if (Begun && !Ended && !Failed) {
    RefsWriting = true;
    RefsEnd(kCut);
  }
  RefsWriting = false;
  const EndSignalsHeld Held;
  const int Fd = Out.exchange(-1);
  if (::close(Fd) != 0 && errno != EINTR && !Failed) Stop(errno);
}

} // namespace host
