// The trace file is written through a buffer of whole events: an event is
// built in a reused line buffer and then appended to the buffer in one step,
// so the disk sees a few large writes and the file never holds half an event.
// Timestamps are host microseconds since the trace began, as the format
// expects, because the machine clock stands still in turbo mode.
//
// What the file is owed is always Pending[Written, Used): the buffer's whole
// events, or one event too large for it. The descriptor is non-blocking; each
// write and the step of Written after it happen with the end signals held, so
// a signal's handler sees exactly what the file still lacks, and the waits
// for a slow reader happen with the signals open, so that a reader that has
// stopped reading cannot keep a signal from ending the run. The handler
// writes what the file lacks and the last line, waiting at most
// kLastActionMs for the reader; Ended says that the last line is owed
// already. The tick of every tenth of a second writes what the file lacks
// by the same rule, as far as the file takes it without a wait.
#include "host/Trace.h"

#include "host/Descriptor.h"
#include "host/Host.h"
#include "host/HostMemory.h"
#include "host/OutputFailure.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace host {

namespace {

constexpr int kPid = 1;
constexpr size_t kBufferBytes = 1 << 20;
// Room for the longest usual event, so that building one takes no memory.
constexpr size_t kLineBytes = 4096;
// A reader that follows the file as it grows sees it at most this late.
constexpr uint64_t kFlushNs = 100'000'000;
// Arguments a slice keeps from its beginning to its end.
constexpr size_t kSliceArgs = 4;

struct Slice {
  bool Open = false;
  int Tid = 0;
  uint64_t Begin = 0;
  char Name[40] = {};
  const char* Cat = nullptr;
  TraceArg Args[kSliceArgs] = {};
  size_t ArgCount = 0;
};

constexpr std::string_view kArrayEnd = "]\n";

std::atomic<int> Out{-1}; // the file, -1 while no trace is open
std::string Path;
char* Buffer = nullptr; // kBufferBytes of whole events not yet written, from byte 0
std::atomic<const char*> Pending{nullptr}; // what the file is owed: Buffer, or one large event
std::atomic<size_t> Used{0};               // bytes of Pending that hold whole events
std::atomic<size_t> Written{0};            // bytes of Pending already in the file
std::atomic<bool> Ended{false};            // the last line is among the bytes owed
std::atomic<bool> Failed{false};
std::chrono::steady_clock::time_point Start;
uint64_t Last = 0;      // the latest moment handed out by TraceNow
uint64_t LastFlush = 0; // the moment of the latest flush
bool First = true;
bool AtExitSet = false;
std::string Line;          // the event being built
std::vector<Slice> Slices; // by key

void PutChar(char C) {
  Line.push_back(C);
}

void PutRaw(const char* S) {
  Line.append(S);
}

void PutNumber(int64_t N) {
  char Buf[24];
  const auto R = std::to_chars(Buf, Buf + sizeof Buf, N);
  Line.append(Buf, R.ptr);
}

// Writes S as a JSON string, escaping what must be escaped; the runs between
// such characters go in whole.
void PutString(const char* S) {
  PutChar('"');
  const char* Run = S;
  for (const char* C = S;; ++C) {
    const unsigned char U = static_cast<unsigned char>(*C);
    if (U >= 0x20 && U != '"' && U != '\\') continue;
    Line.append(Run, C);
    if (U == 0) break;
    if (U == '"' || U == '\\') {
      PutChar('\\');
      PutChar(char(U));
    } else {
      static const char kHex[] = "0123456789abcdef";
      PutRaw("\\u00");
      PutChar(kHex[U >> 4]);
      PutChar(kHex[U & 15]);
    }
    Run = C + 1;
  }
  PutChar('"');
}

// Nanoseconds as the format's microseconds, exactly.
void PutMicros(uint64_t Ns) {
  PutNumber(int64_t(Ns / 1000));
  const unsigned Frac = unsigned(Ns % 1000);
  const char Digits[4] = {'.', char('0' + Frac / 100), char('0' + Frac / 10 % 10),
                          char('0' + Frac % 10)};
  Line.append(Digits, sizeof Digits);
}

void PutArgList(const TraceArg* Begin, const TraceArg* End, bool& Comma) {
  for (const TraceArg* A = Begin; A != End; ++A) {
    if (Comma) PutChar(',');
    Comma = true;
    PutString(A->Key);
    PutChar(':');
    if (A->Text)
      PutString(A->Text);
    else
      PutNumber(A->Number);
  }
}

void PutArgs(std::initializer_list<TraceArg> Args) {
  PutRaw(",\"args\":{");
  bool Comma = false;
  PutArgList(Args.begin(), Args.end(), Comma);
  PutChar('}');
}

// Starts one event object: its phase, track, moment and name.
void BeginEvent(char Phase, int Tid, uint64_t At, const char* Name, const char* Cat) {
  Line.clear();
  PutRaw(First ? "" : ",");
  First = false;
  PutRaw("{\"ph\":\"");
  PutChar(Phase);
  PutRaw("\",\"pid\":");
  PutNumber(kPid);
  PutRaw(",\"tid\":");
  PutNumber(Tid);
  PutRaw(",\"ts\":");
  PutMicros(At);
  PutRaw(",\"name\":");
  PutString(Name);
  if (Cat) {
    PutRaw(",\"cat\":");
    PutString(Cat);
  }
}

void Fail(int E) {
  if (Failed.exchange(true)) return;
  OutputFailed("Trace file", Path, E);
}

// Writes Pending[Written, Used) to the file; 0 or the host's error.
int Drain(int Fd) {
  for (;;) {
    ssize_t N;
    int E = 0;
    {
      const EndSignalsHeld Held;
      const size_t At = Written.load(), End = Used.load();
      if (At == End) return 0;
      N = ::write(Fd, Pending.load() + At, End - At);
      if (N > 0)
        Written.store(At + size_t(N));
      else
        E = N == 0 ? EIO : errno;
    }
    if (N > 0 || E == EINTR) continue;
    if (E != EAGAIN && E != EWOULDBLOCK) return E;
    // The one wait of the trace, with the end signals open.
    pollfd P{Fd, POLLOUT, 0};
    ::poll(&P, 1, -1);
  }
}

// Makes Data, Size bytes of whole events, what the file is owed.
void Owe(const char* Data, size_t Size) {
  const EndSignalsHeld Held;
  Pending.store(Data);
  Written.store(0);
  Used.store(Size);
}

// Writes the buffer's whole events to the file and empties it.
void Flush() {
  if (!Failed && Written.load() < Used.load())
    if (const int E = Drain(Out.load())) Fail(E);
  Owe(Buffer, 0);
}

// Appends S, whole events, to the buffer in one step: a signal sees them
// either whole or not at all.
void Commit(std::string_view S) {
  if (Failed) return;
  if (Used.load() + S.size() > kBufferBytes) Flush();
  if (S.size() > kBufferBytes) {
    Owe(S.data(), S.size());
    if (const int E = Drain(Out.load())) Fail(E);
    Owe(Buffer, 0);
    return;
  }
  const size_t At = Used.load();
  std::memcpy(Buffer + At, S.data(), S.size());
  std::atomic_signal_fence(std::memory_order_release);
  Used.store(At + S.size());
}

// Closes the event object and adds the whole line to the file.
void EndEvent() {
  PutRaw("}\n");
  Commit(Line);
  if (Last - LastFlush >= kFlushNs) {
    Flush();
    LastFlush = Last;
  }
}

// The end on a signal: what the file lacks and the last line, waiting for a
// slow reader no longer than kLastActionMs. Async-signal-safe.
void EndOnSignal() {
  const int Fd = Out.load();
  if (Fd < 0 || Failed) return;
  const long long Deadline = MonotonicNs() + kLastActionMs * 1'000'000LL;
  const size_t At = Written.load(), End = Used.load();
  std::atomic_signal_fence(std::memory_order_acquire);
  if (WriteBefore(Fd, std::string_view(Pending.load() + At, End - At), Deadline) == 0 && !Ended)
    WriteBefore(Fd, kArrayEnd, Deadline);
}

// Every tenth of a second: what the file is owed, as far as it takes it now,
// so that an event reaches the file within 100 ms though none follows it. A
// failure is left for the next write of the run to meet and report.
// Async-signal-safe.
void FlushOnTick() {
  const int Fd = Out.load();
  if (Fd < 0 || Failed) return;
  const size_t At = Written.load(), End = Used.load();
  std::atomic_signal_fence(std::memory_order_acquire);
  if (At == End) return;
  const ssize_t N = ::write(Fd, Pending.load() + At, End - At);
  if (N > 0) Written.store(At + size_t(N));
}

void Metadata(int Tid, const char* Name, std::initializer_list<TraceArg> Args,
              std::initializer_list<TraceArg> More = {}) {
  BeginEvent('M', Tid, 0, Name, nullptr);
  PutRaw(",\"args\":{");
  bool Comma = false;
  PutArgList(Args.begin(), Args.end(), Comma);
  PutArgList(More.begin(), More.end(), Comma);
  PutChar('}');
  EndEvent();
}

void WriteSlice(const Slice& S, uint64_t End, std::initializer_list<TraceArg> Args) {
  BeginEvent('X', S.Tid, S.Begin, S.Name, S.Cat);
  PutRaw(",\"dur\":");
  PutMicros(End > S.Begin ? End - S.Begin : 0);
  PutRaw(",\"args\":{");
  bool Comma = false;
  PutArgList(S.Args, S.Args + S.ArgCount, Comma);
  PutArgList(Args.begin(), Args.end(), Comma);
  PutChar('}');
  EndEvent();
}

} // namespace

void TraceTakeBuffer() {
  if (Buffer != nullptr) return;
  Buffer = reinterpret_cast<char*>(TakeHostMemory(kBufferBytes, "The trace's buffer"));
  Line.reserve(kLineBytes);
}

void TraceStart(int Fd, const std::string& FilePath, const char* ProcessName) {
  TraceClose();
  TraceTakeBuffer();
  Path = FilePath;
  Owe(Buffer, 0);
  Ended.store(false);
  Failed.store(false);
  // Never a wait inside a write: a reader that stops reading holds up only
  // the one wait of Drain, where the end signals come through.
  if (const int Flags = ::fcntl(Fd, F_GETFL); Flags >= 0) ::fcntl(Fd, F_SETFL, Flags | O_NONBLOCK);
  Start = std::chrono::steady_clock::now();
  Last = LastFlush = 0;
  First = true;
  Slices.clear();
  Out.store(Fd);
  Commit("[\n");
  Metadata(kPid, "process_name", {{"name", 0, ProcessName}});
  if (!AtExitSet) {
    std::atexit(TraceClose);
    AtExitSet = true;
  }
  CatchEndSignals(EndOnSignal);
  EveryTenthSecond(FlushOnTick);
  TraceWriting = true;
  // The header and the process's name reach the file at once.
  Flush();
}

bool TraceOpen(const std::string& FilePath, const char* ProcessName, std::string& Message) {
  const int Fd = ::open(FilePath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (Fd < 0) {
    Message = "--trace: cannot create \"" + FilePath + "\": " + std::strerror(errno);
    return false;
  }
  TraceStart(Fd, FilePath, ProcessName);
  return true;
}

void TraceClose() {
  if (Out.load() < 0) return;
  TraceEndOpenSlices();
  if (Used.load() + kArrayEnd.size() > kBufferBytes) Flush();
  {
    const EndSignalsHeld Held;
    const size_t At = Used.load();
    std::memcpy(Buffer + At, kArrayEnd.data(), kArrayEnd.size());
    Used.store(At + kArrayEnd.size());
    Ended.store(true);
  }
  Flush();
  EveryTenthSecond(nullptr);
  {
    const EndSignalsHeld Held;
    const int Fd = Out.exchange(-1);
    if (::close(Fd) != 0 && errno != EINTR) Fail(errno);
  }
  TraceWriting = false;
  Slices.clear();
}

void TraceFlush() {
  if (Out.load() < 0) return;
  Flush();
  LastFlush = Last;
}

bool TraceFileOpen() {
  return Out.load() >= 0;
}

uint64_t TraceNow() {
  const auto Ns =
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - Start)
          .count();
  const uint64_t T = Ns > 0 ? uint64_t(Ns) : 0;
  Last = T > Last ? T : Last + 1;
  return Last;
}

void TraceInstant(int Tid, const char* Name, const char* Cat,
                  std::initializer_list<TraceArg> Args) {
  if (Out.load() < 0) return;
  BeginEvent('i', Tid, TraceNow(), Name, Cat);
  PutRaw(",\"s\":\"t\"");
  PutArgs(Args);
  EndEvent();
}

void TraceCounter(int Tid, const char* Name, std::initializer_list<TraceArg> Args) {
  if (Out.load() < 0) return;
  BeginEvent('C', Tid, TraceNow(), Name, nullptr);
  PutArgs(Args);
  EndEvent();
}

void TraceTrack(int Tid, const char* Name, int Sort, std::initializer_list<TraceArg> Args) {
  if (Out.load() < 0) return;
  Metadata(Tid, "thread_name", {{"name", 0, Name}}, Args);
  Metadata(Tid, "thread_sort_index", {{"sort_index", Sort}});
  // A track is named before its events: a reader sees it at once.
  Flush();
}

void TraceBeginSlice(unsigned Key, int Tid, uint64_t At, const char* Name, const char* Cat,
                     std::initializer_list<TraceArg> Args) {
  if (Out.load() < 0) return;
  if (Key >= Slices.size()) Slices.resize(Key + 1);
  TraceEndSlice(Key, At, {});
  Slice& S = Slices[Key];
  S.Open = true;
  S.Tid = Tid;
  S.Begin = At;
  const size_t Length = std::min(std::strlen(Name), sizeof S.Name - 1);
  std::memcpy(S.Name, Name, Length);
  S.Name[Length] = 0;
  S.Cat = Cat;
  S.ArgCount = 0;
  for (const TraceArg& A : Args)
    if (S.ArgCount < kSliceArgs) S.Args[S.ArgCount++] = A;
}

void TraceEndSlice(unsigned Key, uint64_t At, std::initializer_list<TraceArg> Args) {
  if (Out.load() < 0 || Key >= Slices.size() || !Slices[Key].Open) return;
  Slices[Key].Open = false;
  WriteSlice(Slices[Key], At, Args);
}

bool TraceSliceOpen(unsigned Key) {
  return Out.load() >= 0 && Key < Slices.size() && Slices[Key].Open;
}

void TraceEndOpenSlices() {
  for (size_t K = Slices.size(); K-- > 0;)
    if (Slices[K].Open) TraceEndSlice(unsigned(K), TraceNow(), {{"until", 0, "end of trace"}});
}

void TraceFlow(char Phase, unsigned Key, uint64_t Id, const char* Name, const char* Cat) {
  if (!TraceSliceOpen(Key)) return;
  const Slice& S = Slices[Key];
  BeginEvent(Phase, S.Tid, S.Begin + 1, Name, Cat);
  PutRaw(",\"id\":");
  PutNumber(int64_t(Id));
  if (Phase == 'f') PutRaw(",\"bp\":\"e\"");
  EndEvent();
}

} // namespace host
