// The trace file is written through a buffer of whole events: an event is
// built in a reused line buffer and then appended to the buffer in one step,
// so the disk sees a few large writes and the file never holds half an event.
// Timestamps are microseconds with
// three decimals, as the format expects: host time since the trace began
// natively, because the machine clock stands still in turbo mode, and a
// logical clock in the browser.
//
// A slice's event is built up to its arguments when it begins and kept with
// it, so that the end of the file can end it on a signal: the duration, the
// arrow's fields and the closing braces need no allocation.
//
// What the file is owed is always Pending[Written, Used): the buffer's whole
// events, or one event too large for it. The descriptor is non-blocking; each
// write and the step of Written after it happen with the end signals held, so
// a signal's handler sees exactly what the file still lacks, and the waits
// for a slow reader happen with the signals open, so that a reader that has
// stopped reading cannot keep a signal from ending the run. The handler
// writes what the file lacks, the slices still open and the last line,
// waiting at most kLastActionMs for the reader; Ended says that the last
// line is owed already. The tick of every tenth of a second writes what the
// file lacks by the same rule, as far as the file takes it without a wait.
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
#ifdef __EMSCRIPTEN__
// Browser moments are this far apart.
constexpr uint64_t kLogicalStepNs = 1000;
#endif

struct Slice {
  std::atomic<bool> Open{false}; // Head is whole: the end of the file may end it
  // Once its event is in the buffer, the buffer's length up to its end: the
  // slice is still open until that is committed, and written only once.
  std::atomic<size_t> Written{0};
  uint64_t Begin = 0;
  uint64_t Flow = 0; // the arrow bound to it; 0 for none
  bool FlowIn = false, FlowOut = false;
  bool HasArgs = false; // Head ends inside "args" after an argument
  std::string Head;     // the event from its "{" up to its arguments
};

constexpr std::string_view kFileStart = "{\"displayTimeUnit\":\"ns\",\"traceEvents\":[\n";
constexpr std::string_view kArrayEnd = "]}\n";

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
uint64_t LastFlow = 0;     // the id of the latest arrow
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

// Nanoseconds as the format's microseconds, exactly, at To; the end.
// Async-signal-safe.
char* Micros(char* To, uint64_t Ns) {
  To = std::to_chars(To, To + 24, Ns / 1000).ptr;
  const unsigned Frac = unsigned(Ns % 1000);
  *To++ = '.';
  *To++ = char('0' + Frac / 100);
  *To++ = char('0' + Frac / 10 % 10);
  *To++ = char('0' + Frac % 10);
  return To;
}

void PutMicros(uint64_t Ns) {
  char Buf[32];
  Line.append(Buf, Micros(Buf, Ns));
}

constexpr size_t kTailBytes = 128;

// The end of a slice's event after its arguments: its duration and its
// arrow, at To (kTailBytes at least); the end. Async-signal-safe.
char* SliceTail(char* To, const Slice& S, uint64_t End) {
  const auto Put = [&To](std::string_view V) {
    std::memcpy(To, V.data(), V.size());
    To += V.size();
  };
  Put("},\"dur\":");
  To = Micros(To, End > S.Begin ? End - S.Begin : 0);
  if (S.Flow != 0) {
    Put(",\"bind_id\":\"0x");
    To = std::to_chars(To, To + 20, S.Flow, 16).ptr;
    Put("\"");
    if (S.FlowIn) Put(",\"flow_in\":true");
    if (S.FlowOut) Put(",\"flow_out\":true");
  }
  Put("}\n");
  return To;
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
// either whole or not at all. Mark, when given, learns the buffer's length
// with S just before the buffer does.
void Commit(std::string_view S, std::atomic<size_t>* Mark = nullptr) {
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
  if (Mark) Mark->store(At + S.size());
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

// Writes the slices still open, ended at the present moment, innermost key
// first, as TraceEndOpenSlices would, but for one whose event is within the
// N bytes of the buffer written before; 0 or the host's error. Only a signal
// leaves any open at the end; it waits for a slow reader until Deadline.
int WriteOpenSlices(int Fd, size_t N, long long Deadline) {
  timespec Now{};
  ::clock_gettime(CLOCK_MONOTONIC, &Now);
  const auto Since = std::chrono::seconds(Now.tv_sec) + std::chrono::nanoseconds(Now.tv_nsec) -
                     Start.time_since_epoch();
  const int64_t Ns = std::chrono::duration_cast<std::chrono::nanoseconds>(Since).count();
  uint64_t At = Last + 1;
  if (Ns > 0 && uint64_t(Ns) > At) At = uint64_t(Ns);
  constexpr std::string_view kUntil = ",\"until\":\"end of trace\"";
  for (size_t K = Slices.size(); K-- > 0;) {
    const Slice& S = Slices[K];
    if (!S.Open.load()) continue;
    const size_t Written = S.Written.load();
    if (Written != 0 && Written <= N) continue;
    std::atomic_signal_fence(std::memory_order_acquire);
    char Tail[kTailBytes + kUntil.size()];
    const std::string_view Until = S.HasArgs ? kUntil : kUntil.substr(1);
    std::memcpy(Tail, Until.data(), Until.size());
    char* const End = SliceTail(Tail + Until.size(), S, At++);
    if (const int E = WriteBefore(Fd, ",", Deadline)) return E;
    if (const int E = WriteBefore(Fd, S.Head, Deadline)) return E;
    if (const int E = WriteBefore(Fd, std::string_view(Tail, size_t(End - Tail)), Deadline))
      return E;
  }
  return 0;
}

// The end on a signal: what the file lacks, the slices still open and the
// last line, waiting for a slow reader no longer than kLastActionMs.
// Async-signal-safe.
void EndOnSignal() {
  const int Fd = Out.load();
  if (Fd < 0 || Failed) return;
  const long long Deadline = MonotonicNs() + kLastActionMs * 1'000'000LL;
  const char* const From = Pending.load();
  const size_t At = Written.load(), End = Used.load();
  std::atomic_signal_fence(std::memory_order_acquire);
  if (WriteBefore(Fd, std::string_view(From + At, End - At), Deadline) != 0 || Ended) return;
  // A slice's mark counts bytes of the buffer, which is now all in the file.
  if (WriteOpenSlices(Fd, From == Buffer ? End : 0, Deadline) == 0)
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

void WriteSlice(Slice& S, uint64_t End, std::initializer_list<TraceArg> Args) {
  Line.clear();
  PutChar(',');
  Line.append(S.Head);
  bool Comma = S.HasArgs;
  PutArgList(Args.begin(), Args.end(), Comma);
  char Tail[kTailBytes];
  Line.append(Tail, SliceTail(Tail, S, End));
  Commit(Line, &S.Written);
  std::atomic_signal_fence(std::memory_order_release);
  S.Open.store(false);
  if (Last - LastFlush >= kFlushNs) {
    Flush();
    LastFlush = Last;
  }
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
  LastFlow = 0;
  Slices.clear();
  Out.store(Fd);
  Commit(kFileStart);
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
#ifdef __EMSCRIPTEN__
  Last += kLogicalStepNs;
#else
  const auto Ns =
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - Start)
          .count();
  const uint64_t T = Ns > 0 ? uint64_t(Ns) : 0;
  Last = T > Last ? T : Last + 1;
#endif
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
  if (Key >= Slices.size()) {
    // The end of the file on a signal walks the slices: it must not see them move.
    const EndSignalsHeld Held;
    std::vector<Slice> More(std::max<size_t>(Key + 1, 2 * Slices.size()));
    for (size_t K = 0; K < Slices.size(); ++K) {
      More[K].Open.store(Slices[K].Open.load());
      More[K].Written.store(Slices[K].Written.load());
      More[K].Begin = Slices[K].Begin;
      More[K].Flow = Slices[K].Flow;
      More[K].FlowIn = Slices[K].FlowIn;
      More[K].FlowOut = Slices[K].FlowOut;
      More[K].HasArgs = Slices[K].HasArgs;
      More[K].Head = std::move(Slices[K].Head);
    }
    Slices.swap(More);
  }
  TraceEndSlice(Key, At, {});
  const bool WasFirst = First;
  BeginEvent('X', Tid, At, Name, Cat);
  First = WasFirst;
  PutRaw(",\"args\":{");
  bool Comma = false;
  PutArgList(Args.begin(), Args.end(), Comma);
  Slice& S = Slices[Key];
  S.Begin = At;
  S.Flow = 0;
  S.FlowIn = S.FlowOut = false;
  S.HasArgs = Comma;
  S.Written.store(0);
  S.Head.assign(Line, Line[0] == ',' ? 1 : 0, std::string::npos);
  std::atomic_signal_fence(std::memory_order_release);
  S.Open.store(true);
}

void TraceEndSlice(unsigned Key, uint64_t At, std::initializer_list<TraceArg> Args) {
  if (Out.load() < 0 || Key >= Slices.size() || !Slices[Key].Open) return;
  WriteSlice(Slices[Key], At, Args);
}

bool TraceSliceOpen(unsigned Key) {
  return Out.load() >= 0 && Key < Slices.size() && Slices[Key].Open;
}

void TraceEndOpenSlices() {
  for (size_t K = Slices.size(); K-- > 0;)
    if (Slices[K].Open) TraceEndSlice(unsigned(K), TraceNow(), {{"until", 0, "end of trace"}});
}

uint64_t TraceFlowOut(unsigned Key) {
  if (!TraceSliceOpen(Key)) return 0;
  Slice& S = Slices[Key];
  if (S.Flow == 0) S.Flow = ++LastFlow;
  S.FlowOut = true;
  return S.Flow;
}

void TraceFlowIn(unsigned Key, uint64_t Id) {
  if (Id == 0 || !TraceSliceOpen(Key)) return;
  Slice& S = Slices[Key];
  if (S.Flow != 0) return;
  S.Flow = Id;
  S.FlowIn = true;
}

} // namespace host
