// The trace file is written through a buffer of whole events: an event is
// built in a reused line buffer and then appended to the buffer in one step,
// so the disk sees a few large writes and the file never holds half an event.
// The end of the file is written in one place, WriteEnd, whichever way the
// run ends; a signal handler may run it, so it reads only the buffer's
// committed length and writes with plain system calls, and every write of
// the buffer holds the end signals back. Timestamps are microseconds with
// three decimals, as the format expects: host time since the trace began
// natively, because the machine clock stands still in turbo mode, and a
// logical clock in the browser.
//
// A slice's event is built up to its arguments when it begins and kept with
// it, so that the end of the file can end it on a signal: the duration, the
// arrow's fields and the closing braces need no allocation.
#include "host/Trace.h"

#include "host/Descriptor.h"
#include "host/Host.h"
#include "host/OutputFailure.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace host {

namespace {

constexpr int kPid = 1;
constexpr size_t kBufferBytes = 1 << 20;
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
std::vector<char> Buffer;    // whole events not yet written, from byte 0
std::atomic<size_t> Used{0}; // bytes of Buffer that hold whole events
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

// Writes the buffer's whole events to the file and empties it.
void Flush() {
  const EndSignalsHeld Held;
  if (!Failed)
    if (const int E = WriteAll(Out.load(), std::string_view(Buffer.data(), Used.load()))) Fail(E);
  Used.store(0);
}

// Appends S, whole events, to the buffer in one step: a signal sees them
// either whole or not at all. Mark, when given, learns the buffer's length
// with S just before the buffer does.
void Commit(std::string_view S, std::atomic<size_t>* Mark = nullptr) {
  if (Failed) return;
  if (Used.load() + S.size() > Buffer.size()) Flush();
  if (S.size() > Buffer.size()) {
    const EndSignalsHeld Held;
    if (const int E = WriteAll(Out.load(), S)) Fail(E);
    return;
  }
  const size_t At = Used.load();
  std::memcpy(Buffer.data() + At, S.data(), S.size());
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
// leaves any open at the end.
int WriteOpenSlices(int Fd, size_t N) {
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
    if (const int E = WriteAll(Fd, ",")) return E;
    if (const int E = WriteAll(Fd, S.Head)) return E;
    if (const int E = WriteAll(Fd, std::string_view(Tail, size_t(End - Tail)))) return E;
  }
  return 0;
}

// The last words of the file: the whole events still in the buffer, the
// slices still open and the last line; 0 or the host's error. Every end of
// the trace comes here, a signal's too, so it uses only system calls on the
// committed bytes.
int WriteEnd(int Fd) {
  const size_t N = Used.load();
  std::atomic_signal_fence(std::memory_order_acquire);
  int E = WriteAll(Fd, std::string_view(Buffer.data(), N));
  if (E == 0) E = WriteOpenSlices(Fd, N);
  return E != 0 ? E : WriteAll(Fd, kArrayEnd);
}

// The end on a signal: async-signal-safe.
void EndOnSignal() {
  const int Fd = Out.load();
  if (Fd >= 0 && !Failed) WriteEnd(Fd);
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

void TraceStart(int Fd, const std::string& FilePath, const char* ProcessName) {
  TraceClose();
  Path = FilePath;
  Buffer.assign(kBufferBytes, 0);
  Used.store(0);
  Failed.store(false);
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
  TraceWriting = true;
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
  {
    const EndSignalsHeld Held;
    if (!Failed)
      if (const int E = WriteEnd(Out.load())) Fail(E);
    Used.store(0);
    const int Fd = Out.exchange(-1);
    if (::close(Fd) != 0 && errno != EINTR) Fail(errno);
  }
  TraceWriting = false;
  Slices.clear();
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
