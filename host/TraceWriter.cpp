// The buffer is taken once and kept for every trace of the process. The
// tick of every tenth of a second writes what the file is owed as far as it
// takes it without a wait, so that a line reaches the file within 100 ms
// though none follows it; a failure there is left for the next write of the
// run to meet and report.
#include "host/TraceWriter.h"

#include "host/Descriptor.h"
#include "host/Host.h"
#include "host/HostMemory.h"
#include "host/OutputFailure.h"
#include "host/OwedBytes.h"
#include "host/TraceEncoder.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace host::trace {

namespace {

constexpr size_t kBufferBytes = 1 << 20;

struct WriterState {
  std::atomic<int> Out{-1}; // the file, -1 while no trace is open
  std::string Path;
  char* Buffer = nullptr; // kBufferBytes of whole lines not yet written, from byte 0
  std::atomic<const char*> Pending{nullptr}; // what the file is owed: Buffer, or one large line
  std::atomic<size_t> Used{0};               // bytes of Pending that hold whole lines
  std::atomic<size_t> Written{0};            // bytes of Pending already in the file
  std::atomic<bool> Ended{false};            // the last line is among the bytes owed
  std::atomic<bool> Failed{false};
  OpenEventsWriter OpenEvents = nullptr;
};

WriterState Writer;

void Fail(int Error) {
  if (Writer.Failed.exchange(true)) return;
  OutputFailed("Trace file", Writer.Path, Error);
}

// Writes Pending[Written, Used) to Fd; 0 or the host's error.
int Drain(int Fd) {
  return DrainOwed(Fd, Writer.Pending.load(), Writer.Written, Writer.Used);
}

// Makes Size bytes at Data, whole lines, what the file is owed.
void Owe(const char* Data, size_t Size) {
  const EndSignalsHeld Held;
  Writer.Pending.store(Data);
  Writer.Written.store(0);
  Writer.Used.store(Size);
}

// The last action of an end signal: what the file lacks, the events still
// open and the last line, waiting for a slow reader no longer than
// kLastActionMs; a write that fails gives up at once. Async-signal-safe.
void EndOnSignal() {
  const int Fd = Writer.Out.load();
  if (Fd < 0 || Writer.Failed) return;
  const long long Deadline = MonotonicNs() + kLastActionMs * 1'000'000LL;
  const char* const From = Writer.Pending.load();
  const size_t At = Writer.Written.load(), End = Writer.Used.load();
  std::atomic_signal_fence(std::memory_order_acquire);
  if (WriteBefore(Fd, std::string_view(From + At, End - At), Deadline) != 0 || Writer.Ended) return;
  // An event's mark counts bytes of the buffer, which is now all in the file.
  const size_t Committed = From == Writer.Buffer ? End : 0;
  if (Writer.OpenEvents && Writer.OpenEvents(Fd, Committed, Deadline) != 0) return;
  WriteBefore(Fd, kArrayEnd, Deadline);
}

// Every tenth of a second: what the file is owed, as far as it takes it now.
// Async-signal-safe.
void FlushOnTick() {
  const int Fd = Writer.Out.load();
  if (Fd < 0 || Writer.Failed) return;
  const size_t At = Writer.Written.load(), End = Writer.Used.load();
  std::atomic_signal_fence(std::memory_order_acquire);
  if (At == End) return;
  const ssize_t Wrote = ::write(Fd, Writer.Pending.load() + At, End - At);
  if (Wrote > 0) Writer.Written.store(At + size_t(Wrote));
}

} // namespace

void WriterTakeBuffer() {
  if (Writer.Buffer != nullptr) return;
  Writer.Buffer = reinterpret_cast<char*>(TakeHostMemory(kBufferBytes, "The trace's buffer"));
}

void WriterStart(int Fd, const std::string& Path, OpenEventsWriter OpenEvents) {
  WriterTakeBuffer();
  Writer.Path = Path;
  Owe(Writer.Buffer, 0);
  Writer.Ended.store(false);
  Writer.Failed.store(false);
  Writer.OpenEvents = OpenEvents;
  // Never a wait inside a write: a reader that stops reading holds up only
  // the one wait of Drain, where the end signals come through.
  if (const int Flags = ::fcntl(Fd, F_GETFL); Flags >= 0) ::fcntl(Fd, F_SETFL, Flags | O_NONBLOCK);
  Writer.Out.store(Fd);
}

void WriterOnSignals() {
  CatchEndSignals(EndOnSignal);
  EveryTenthSecond(FlushOnTick);
}

bool WriterOpen() {
  return Writer.Out.load() >= 0;
}

void Flush() {
  if (!Writer.Failed && Writer.Written.load() < Writer.Used.load())
    if (const int Error = Drain(Writer.Out.load())) Fail(Error);
  Owe(Writer.Buffer, 0);
}

void Commit(std::string_view Line, std::atomic<size_t>* Mark) {
  if (Writer.Failed) return;
  if (Writer.Used.load() + Line.size() > kBufferBytes) Flush();
  if (Line.size() > kBufferBytes) {
    Owe(Line.data(), Line.size());
    if (const int Error = Drain(Writer.Out.load())) Fail(Error);
    Owe(Writer.Buffer, 0);
    return;
  }
  const size_t At = Writer.Used.load();
  std::memcpy(Writer.Buffer + At, Line.data(), Line.size());
  std::atomic_signal_fence(std::memory_order_release);
  if (Mark) Mark->store(At + Line.size());
  Writer.Used.store(At + Line.size());
}

void WriterClose() {
  if (Writer.Out.load() < 0) return;
  if (Writer.Used.load() + kArrayEnd.size() > kBufferBytes) Flush();
  {
    const EndSignalsHeld Held;
    const size_t At = Writer.Used.load();
    std::memcpy(Writer.Buffer + At, kArrayEnd.data(), kArrayEnd.size());
    Writer.Used.store(At + kArrayEnd.size());
    Writer.Ended.store(true);
  }
  Flush();
  EveryTenthSecond(nullptr);
  const EndSignalsHeld Held;
  const int Fd = Writer.Out.exchange(-1);
  if (::close(Fd) != 0 && errno != EINTR) Fail(errno);
}

} // namespace host::trace
