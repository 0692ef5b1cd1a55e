// The trace file is written through a buffer of whole events: an event is
// built in a reused line buffer and then appended to the buffer in one step,
// so the disk sees a few large writes and the file never holds half an event.
// The end of the file is written in one place, WriteEnd, whichever way the
// run ends; a signal handler may run it, so it reads only the buffer's
// committed length and writes with plain system calls, and every write of
// the buffer holds the end signals back. Timestamps are host microseconds
// since the trace began, as the format expects, because the machine clock
// stands still in turbo mode.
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
std::vector<char> Buffer;    // whole events not yet written, from byte 0
std::atomic<size_t> Used{0}; // bytes of Buffer that hold whole events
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

// Writes the buffer's whole events to the file and empties it.
void Flush() {
  const EndSignalsHeld Held;
  if (!Failed)
    if (const int E = WriteAll(Out.load(), std::string_view(Buffer.data(), Used.load()))) Fail(E);
  Used.store(0);
}

// Appends S, whole events, to the buffer in one step: a signal sees them
// either whole or not at all.
void Commit(std::string_view S) {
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

// The last words of the file: the whole events still in the buffer and the
// last line; 0 or the host's error. Every end of the trace comes here, a
// signal's too, so it uses only system calls on the committed bytes.
int WriteEnd(int Fd) {
  const size_t N = Used.load();
  std::atomic_signal_fence(std::memory_order_acquire);
  const int E = WriteAll(Fd, std::string_view(Buffer.data(), N));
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

void TraceStart(int Fd, const std::string& FilePath, const char* ProcessName) {
  TraceClose();
  Path = FilePath;
  Buffer.assign(kBufferBytes, 0);
  Used.store(0);
  Failed.store(false);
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
