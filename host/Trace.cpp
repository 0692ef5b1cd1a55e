// The trace's event model: tracks, slices, arrows between them, instants,
// counters and the clock that stamps them. The encoder (TraceEncoder) makes
// their text and the writer (TraceWriter) takes it to the file.
//
// Invariants:
// - The moments handed out (TraceNow) rise strictly: a reading of the clock
//   that is not past the latest moment gives the latest moment plus 1 ns.
// - A slice's event is built up to its arguments when it begins and kept
//   with it (Head), so that the last action of an end signal can end it: the
//   duration, the arrow's fields and the closing braces need no memory.
// - A slice is Open from its begin until its event is committed whole, and
//   its Written mark is set just before that commit: the last action writes
//   an open slice only when its event is not among the bytes that reached the
//   file, so a slice is written once, whatever moment a signal comes.
// - The slices' table never moves while a signal may walk it: it grows with
//   the end signals held.
// - A slice carries at most one arrow id; an arrow that arrived at a slice
//   goes on from it under the same id.
#include "host/Trace.h"

#include "host/ConsoleOrder.h"
#include "host/Descriptor.h"
#include "host/Host.h"
#include "host/TraceEncoder.h"
#include "host/TraceSeam.h"
#include "host/TraceWriter.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace host {

namespace {

using namespace trace;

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
  SliceBinding Binding;
  bool HasArgs = false; // Head ends inside "args" after an argument
  std::string Head;     // the event from its "{" up to its arguments
};

struct ModelState {
  long long StartNs = 0;     // the host's monotonic clock when the trace began
  uint64_t Last = 0;         // the latest moment handed out by TraceNow
  uint64_t LastFlush = 0;    // the moment of the latest flush
  bool First = true;         // no event written yet
  uint64_t LastFlow = 0;     // the id of the latest arrow
  std::string Line;          // the event being built
  std::vector<Slice> Slices; // by key
};

ModelState Model;
bool AtExitSet = false;
ClockReading TestClock = nullptr;

// Nanoseconds since the trace began, as the clock reads now. Async-signal-safe.
uint64_t Reading() {
  if (TestClock) return TestClock();
  const long long Ns = MonotonicNs() - Model.StartNs;
  return Ns > 0 ? uint64_t(Ns) : 0;
}

// Adds the event in Line to the file, and writes the file when the latest
// write is kFlushNs old.
void CommitLine(std::atomic<size_t>* Mark = nullptr) {
  Model.First = false;
  Commit(Model.Line, Mark);
  if (Model.Last - Model.LastFlush >= kFlushNs) {
    Flush();
    Model.LastFlush = Model.Last;
  }
}

void Metadata(int Tid, const char* Name, std::initializer_list<TraceArg> Args,
              std::initializer_list<TraceArg> More = {}) {
  BeginEventText(Model.Line, Model.First, 'M', Tid, 0, Name, nullptr);
  Model.Line.append(",\"args\":{");
  bool Comma = false;
  PutArgList(Model.Line, Args, Comma);
  PutArgList(Model.Line, More, Comma);
  Model.Line.push_back('}');
  EndEventText(Model.Line);
  CommitLine();
}

void WriteSlice(Slice& Open, uint64_t End, std::initializer_list<TraceArg> Args) {
  Model.Line.clear();
  Model.Line.push_back(',');
  Model.Line.append(Open.Head);
  bool Comma = Open.HasArgs;
  PutArgList(Model.Line, Args, Comma);
  char Tail[kTailBytes];
  Model.Line.append(Tail, SliceTail(Tail, Open.Binding, End));
  CommitLine(&Open.Written);
  std::atomic_signal_fence(std::memory_order_release);
  Open.Open.store(false);
}

// The open events of an end signal's last action: the slices still open,
// ended at the present moment, innermost key first, as TraceEndOpenSlices
// would, but for one whose event is within the Committed bytes already in
// the file. Async-signal-safe.
int WriteOpenSlices(int Fd, size_t Committed, long long Deadline) {
  uint64_t At = std::max(Model.Last + 1, Reading());
  for (size_t Key = Model.Slices.size(); Key-- > 0;) {
    const Slice& Open = Model.Slices[Key];
    if (!Open.Open.load()) continue;
    const size_t Mark = Open.Written.load();
    if (Mark != 0 && Mark <= Committed) continue;
    std::atomic_signal_fence(std::memory_order_acquire);
    char Tail[kTailBytes + kUntilEnd.size()];
    const std::string_view Until = Open.HasArgs ? kUntilEnd : kUntilEnd.substr(1);
    std::memcpy(Tail, Until.data(), Until.size());
    char* const End = SliceTail(Tail + Until.size(), Open.Binding, At++);
    if (const int Error = WriteBefore(Fd, ",", Deadline)) return Error;
    if (const int Error = WriteBefore(Fd, Open.Head, Deadline)) return Error;
    if (const int Error = WriteBefore(Fd, std::string_view(Tail, size_t(End - Tail)), Deadline))
      return Error;
  }
  return 0;
}

// Makes room for key Key; the end of the file on a signal walks the slices,
// so it must not see them move.
void GrowSlices(unsigned Key) {
  const EndSignalsHeld Held;
  std::vector<Slice> More(std::max<size_t>(Key + 1, 2 * Model.Slices.size()));
  for (size_t Each = 0; Each < Model.Slices.size(); ++Each) {
    Slice& From = Model.Slices[Each];
    More[Each].Open.store(From.Open.load());
    More[Each].Written.store(From.Written.load());
    More[Each].Binding = From.Binding;
    More[Each].HasArgs = From.HasArgs;
    More[Each].Head = std::move(From.Head);
  }
  Model.Slices.swap(More);
}

} // namespace

void UseTraceClock(ClockReading Clock) {
  TestClock = Clock;
}

void TraceTakeBuffer() {
  WriterTakeBuffer();
  Model.Line.reserve(kLineBytes);
}

void TraceStart(int Fd, const std::string& Path, const char* ProcessName) {
  TraceClose();
  TraceTakeBuffer();
  Model.StartNs = MonotonicNs();
  Model.Last = Model.LastFlush = 0;
  Model.First = true;
  Model.LastFlow = 0;
  Model.Slices.clear();
  WriterStart(Fd, Path, WriteOpenSlices);
  Commit(kFileStart);
  Metadata(kPid, "process_name", {{"name", 0, ProcessName}});
  if (!AtExitSet) {
    std::atexit(TraceClose);
    AtExitSet = true;
  }
  WriterOnSignals();
  TraceWriting = true;
}

bool TraceOpen(const std::string& Path, const char* ProcessName, std::string& Message) {
  const int Fd = ::open(Path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (Fd < 0) {
    Message = "--trace: cannot create \"" + Path + "\": " + std::strerror(errno);
    return false;
  }
  TraceStart(Fd, Path, ProcessName);
  TraceFlush();
  return true;
}

void TraceClose() {
  if (!WriterOpen()) return;
  TraceEndOpenSlices();
  WriterClose();
  TraceWriting = false;
  Model.Slices.clear();
}

void TraceFlush() {
  if (!WriterOpen()) return;
  Flush();
  Model.LastFlush = Model.Last;
}

void BeforeConsoleLine() {
  if (TraceWriting) TraceFlush();
}

bool TraceFileOpen() {
  return WriterOpen();
}

uint64_t TraceNow() {
#ifdef __EMSCRIPTEN__
  Model.Last += kLogicalStepNs;
#else
  const uint64_t Now = Reading();
  Model.Last = Now > Model.Last ? Now : Model.Last + 1;
#endif
  return Model.Last;
}

void TraceInstant(int Tid, const char* Name, const char* Cat,
                  std::initializer_list<TraceArg> Args) {
  if (!WriterOpen()) return;
  BeginEventText(Model.Line, Model.First, 'i', Tid, TraceNow(), Name, Cat);
  PutInstantScope(Model.Line);
  PutArgs(Model.Line, Args);
  EndEventText(Model.Line);
  CommitLine();
}

void TraceCounter(int Tid, const char* Name, std::initializer_list<TraceArg> Args) {
  if (!WriterOpen()) return;
  BeginEventText(Model.Line, Model.First, 'C', Tid, TraceNow(), Name, nullptr);
  PutArgs(Model.Line, Args);
  EndEventText(Model.Line);
  CommitLine();
}

void TraceTrack(int Tid, const char* Name, int Sort, std::initializer_list<TraceArg> Args) {
  if (!WriterOpen()) return;
  Metadata(Tid, "thread_name", {{"name", 0, Name}}, Args);
  Metadata(Tid, "thread_sort_index", {{"sort_index", Sort}});
  // A track is named before its events: a reader sees it at once.
  Flush();
}

void TraceBeginSlice(unsigned Key, int Tid, uint64_t At, const char* Name, const char* Cat,
                     std::initializer_list<TraceArg> Args) {
  if (!WriterOpen()) return;
  if (Key >= Model.Slices.size()) GrowSlices(Key);
  TraceEndSlice(Key, At, {});
  // The head is kept without the "," that its event will carry.
  BeginEventText(Model.Line, true, 'X', Tid, At, Name, Cat);
  Model.Line.append(",\"args\":{");
  bool Comma = false;
  PutArgList(Model.Line, Args, Comma);
  Slice& Open = Model.Slices[Key];
  Open.Binding = SliceBinding{At};
  Open.HasArgs = Comma;
  Open.Written.store(0);
  Open.Head = Model.Line;
  std::atomic_signal_fence(std::memory_order_release);
  Open.Open.store(true);
}

void TraceEndSlice(unsigned Key, uint64_t At, std::initializer_list<TraceArg> Args) {
  if (!TraceSliceOpen(Key)) return;
  WriteSlice(Model.Slices[Key], At, Args);
}

bool TraceSliceOpen(unsigned Key) {
  return WriterOpen() && Key < Model.Slices.size() && Model.Slices[Key].Open;
}

void TraceEndOpenSlices() {
  for (size_t Key = Model.Slices.size(); Key-- > 0;)
    if (Model.Slices[Key].Open)
      TraceEndSlice(unsigned(Key), TraceNow(), {{"until", 0, "end of trace"}});
}

uint64_t TraceFlowOut(unsigned Key) {
  if (!TraceSliceOpen(Key)) return 0;
  SliceBinding& Binding = Model.Slices[Key].Binding;
  if (Binding.Flow == 0) Binding.Flow = ++Model.LastFlow;
  Binding.FlowOut = true;
  return Binding.Flow;
}

void TraceFlowIn(unsigned Key, uint64_t Id) {
  if (Id == 0 || !TraceSliceOpen(Key)) return;
  SliceBinding& Binding = Model.Slices[Key].Binding;
  if (Binding.Flow != 0) return;
  Binding.Flow = Id;
  Binding.FlowIn = true;
}

} // namespace host
