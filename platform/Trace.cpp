// The trace file is written through a buffer of whole events: an event is
// formatted apart and then appended in one step, and the disk sees a few
// large writes. The end of the array is written in one place, WriteEnd,
// whichever way the run ends; a signal handler may run it, so it reads only
// the buffer's committed length and writes with plain system calls, and the
// buffer's flush holds the end signals back. Timestamps are host microseconds
// since the trace began, as the format expects, because the machine clock
// stands still in turbo mode.
#include "platform/Trace.h"

#include "platform/Devices.h"
#include "platform/Host.h"
#include "platform/Outputs.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>
#include <vector>

namespace pc {

namespace {

constexpr int kPid = 1;
constexpr int kTid = 1;
constexpr size_t kBufferBytes = 1 << 20;
constexpr std::string_view kArrayEnd = "\n]\n";

struct TraceState {
  std::atomic<int> Fd{-1};
  std::string Path;
  std::vector<char> Buffer;    // whole events not yet written, from byte 0
  std::atomic<size_t> Used{0}; // bytes of Buffer that hold whole events
  std::atomic<bool> Failed{false};
  std::chrono::steady_clock::time_point Start;
  bool First = true;
  std::string Event; // the event being formatted
  bool AtExitSet = false;
};

TraceState T;

// Writes S as a JSON string, escaping what must be escaped.
void PutString(std::string& Out, const char* S) {
  Out += '"';
  for (const char* C = S; *C; ++C) {
    const unsigned char U = static_cast<unsigned char>(*C);
    if (U == '"' || U == '\\') {
      Out += '\\';
      Out += char(U);
    } else if (U < 0x20) {
      char Esc[8];
      std::snprintf(Esc, sizeof Esc, "\\u%04x", U);
      Out += Esc;
    } else {
      Out += char(U);
    }
  }
  Out += '"';
}

void PutArgs(std::string& Out, std::initializer_list<TraceArg> Args) {
  Out += ",\"args\":{";
  bool Comma = false;
  for (const TraceArg& A : Args) {
    if (Comma) Out += ',';
    Comma = true;
    PutString(Out, A.Key);
    Out += ':';
    if (A.Text)
      PutString(Out, A.Text);
    else
      Out += std::to_string(A.Number);
  }
  Out += '}';
}

void Fail(int E) {
  if (T.Failed.exchange(true)) return;
  OutputFailed("Trace file", T.Path, E);
}

// Writes the buffer's whole events to the file and empties it.
void Flush() {
  const EndSignalsHeld Held;
  const int Fd = T.Fd.load();
  if (Fd >= 0 && !T.Failed)
    if (const int E = WriteAll(Fd, std::string_view(T.Buffer.data(), T.Used.load()))) Fail(E);
  T.Used.store(0);
}

// Appends the formatted event to the buffer in one step: a signal sees it
// either whole or not at all.
void Commit(const std::string& Ev) {
  if (T.Fd.load() < 0 || T.Failed) return;
  if (T.Used.load() + Ev.size() > T.Buffer.size()) Flush();
  if (Ev.size() > T.Buffer.size()) {
    const EndSignalsHeld Held;
    if (const int E = WriteAll(T.Fd.load(), Ev)) Fail(E);
    return;
  }
  const size_t At = T.Used.load();
  std::memcpy(T.Buffer.data() + At, Ev.data(), Ev.size());
  std::atomic_signal_fence(std::memory_order_release);
  T.Used.store(At + Ev.size());
}

// The start of an event object: its phase, name and timestamp.
void BeginEvent(std::string& Out, char Phase, const char* Name, const char* Cat, double Us) {
  Out.clear();
  Out += T.First ? "\n" : ",\n";
  char Head[96];
  std::snprintf(Head, sizeof Head,
                "{\"ph\":\"%c\",\"pid\":%d,\"tid\":%d,\"ts\":%.3f,\"name\":", Phase, kPid, kTid,
                Us);
  Out += Head;
  PutString(Out, Name);
  if (Cat) {
    Out += ",\"cat\":";
    PutString(Out, Cat);
  }
}

void CommitEvent() {
  Commit(T.Event);
  T.First = false;
}

void Metadata(const char* Name, const char* Value) {
  BeginEvent(T.Event, 'M', Name, nullptr, TraceNowUs());
  PutArgs(T.Event, {{"name", 0, Value}});
  T.Event += '}';
  CommitEvent();
}

// The last words of the file: the whole events still in the buffer and the
// end of the array; 0 or the host's error. Every end of the trace comes here,
// a signal's too, so it uses only system calls on the committed bytes.
int WriteEnd(int Fd) {
  const size_t Used = T.Used.load();
  std::atomic_signal_fence(std::memory_order_acquire);
  const int E = WriteAll(Fd, std::string_view(T.Buffer.data(), Used));
  return E != 0 ? E : WriteAll(Fd, kArrayEnd);
}

// The end on a signal: async-signal-safe.
void TraceEndOnSignal() {
  const int Fd = T.Fd.load();
  if (Fd >= 0 && !T.Failed) WriteEnd(Fd);
}

} // namespace

double TraceNowUs() {
  return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - T.Start)
      .count();
}

void TraceStart(int Fd, const std::string& Path, const char* ProcessName) {
  TraceClose();
  T.Path = Path;
  T.Buffer.assign(kBufferBytes, 0);
  T.Used.store(0);
  T.Failed.store(false);
  T.Start = std::chrono::steady_clock::now();
  T.First = true;
  T.Buffer[0] = '[';
  T.Used.store(1);
  T.Fd.store(Fd);
  Metadata("process_name", ProcessName);
  Metadata("thread_name", "pager");
  if (!T.AtExitSet) {
    std::atexit(TraceClose);
    T.AtExitSet = true;
  }
  CatchEndSignals(TraceEndOnSignal);
  TraceOn = true;
}

void TraceClose() {
  if (T.Fd.load() < 0) return;
  const EndSignalsHeld Held;
  if (!T.Failed)
    if (const int E = WriteEnd(T.Fd.load())) Fail(E);
  T.Used.store(0);
  const int Fd = T.Fd.exchange(-1);
  if (::close(Fd) != 0 && errno != EINTR) Fail(errno);
}

bool TraceFileOpen() {
  return T.Fd.load() >= 0;
}

void TraceEvent(char Ph, const char* Name, const char* Cat, double Us, const std::string& Fields) {
  if (T.Fd.load() < 0) return;
  BeginEvent(T.Event, Ph, Name, Cat, Us);
  T.Event += Fields;
  T.Event += '}';
  CommitEvent();
}

void TraceInstant(const char* Name, const char* Cat, std::initializer_list<TraceArg> Args) {
  if (T.Fd.load() < 0) return;
  BeginEvent(T.Event, 'i', Name, Cat, TraceNowUs());
  T.Event += ",\"s\":\"t\"";
  PutArgs(T.Event, Args);
  T.Event += '}';
  CommitEvent();
}

void TraceCounter(const char* Name, std::initializer_list<TraceArg> Args) {
  if (T.Fd.load() < 0) return;
  BeginEvent(T.Event, 'C', Name, nullptr, TraceNowUs());
  PutArgs(T.Event, Args);
  T.Event += '}';
  CommitEvent();
}

} // namespace pc
