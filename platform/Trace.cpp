// The trace file is written through a large stdio buffer: an event costs a
// formatted append, and the disk sees a few large writes. Timestamps are host
// microseconds since the trace began, as the format expects, because the
// machine clock stands still in turbo mode.
#include "platform/Trace.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace pc {

namespace {

std::FILE* Out = nullptr;
std::chrono::steady_clock::time_point Start;
bool First = true;
bool AtExitSet = false;
constexpr int kPid = 1;
constexpr int kTid = 1;
constexpr size_t kBufferBytes = 1 << 20;

// Writes S as a JSON string, escaping what must be escaped.
void PutString(const char* S) {
  std::fputc('"', Out);
  for (const char* C = S; *C; ++C) {
    const unsigned char U = static_cast<unsigned char>(*C);
    if (U == '"' || U == '\\')
      std::fprintf(Out, "\\%c", U);
    else if (U < 0x20)
      std::fprintf(Out, "\\u%04x", U);
    else
      std::fputc(U, Out);
  }
  std::fputc('"', Out);
}

void PutArgs(std::initializer_list<TraceArg> Args) {
  std::fputs(",\"args\":{", Out);
  bool Comma = false;
  for (const TraceArg& A : Args) {
    if (Comma) std::fputc(',', Out);
    Comma = true;
    PutString(A.Key);
    std::fputc(':', Out);
    if (A.Text)
      PutString(A.Text);
    else
      std::fprintf(Out, "%lld", static_cast<long long>(A.Number));
  }
  std::fputc('}', Out);
}

// Opens one event object: its phase, name and timestamp.
void BeginEvent(char Phase, const char* Name, const char* Cat) {
  std::fputs(First ? "\n" : ",\n", Out);
  First = false;
  const double Us =
      std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - Start).count();
  std::fprintf(Out, "{\"ph\":\"%c\",\"pid\":%d,\"tid\":%d,\"ts\":%.3f,\"name\":", Phase, kPid, kTid,
               Us);
  PutString(Name);
  if (Cat) {
    std::fputs(",\"cat\":", Out);
    PutString(Cat);
  }
}

void Metadata(const char* Name, const char* Value) {
  BeginEvent('M', Name, nullptr);
  PutArgs({{"name", 0, Value}});
  std::fputc('}', Out);
}

} // namespace

bool TraceOpen(const std::string& Path, const char* ProcessName, std::string& Message) {
  TraceClose();
  Out = std::fopen(Path.c_str(), "w");
  if (!Out) {
    Message = "--trace: cannot create \"" + Path + "\"";
    return false;
  }
  std::setvbuf(Out, nullptr, _IOFBF, kBufferBytes);
  Start = std::chrono::steady_clock::now();
  First = true;
  std::fputc('[', Out);
  Metadata("process_name", ProcessName);
  Metadata("thread_name", "pager");
  if (!AtExitSet) {
    std::atexit(TraceClose);
    AtExitSet = true;
  }
  TraceOn = true;
  return true;
}

void TraceClose() {
  if (!Out) return;
  std::fputs("\n]\n", Out);
  std::fclose(Out);
  Out = nullptr;
}

bool TraceFileOpen() {
  return Out != nullptr;
}

void TraceInstant(const char* Name, const char* Cat, std::initializer_list<TraceArg> Args) {
  if (!Out) return;
  BeginEvent('i', Name, Cat);
  std::fputs(",\"s\":\"t\"", Out);
  PutArgs(Args);
  std::fputc('}', Out);
}

void TraceCounter(const char* Name, std::initializer_list<TraceArg> Args) {
  if (!Out) return;
  BeginEvent('C', Name, nullptr);
  PutArgs(Args);
  std::fputc('}', Out);
}

bool TakeTraceOption(std::vector<std::string>& Args, std::string& Path, std::string& Message) {
  std::vector<std::string> Kept;
  for (size_t I = 0; I < Args.size(); ++I) {
    const std::string& A = Args[I];
    if (A == "--trace") {
      if (I + 1 >= Args.size() || Args[I + 1].empty()) {
        Message = "--trace: a file name is missing";
        return false;
      }
      Path = Args[++I];
    } else if (A.rfind("--trace=", 0) == 0) {
      Path = A.substr(8);
      if (Path.empty()) {
        Message = "--trace: a file name is missing";
        return false;
      }
    } else {
      Kept.push_back(A);
    }
  }
  Args = std::move(Kept);
  return true;
}

const char* TraceOptionHelp() {
  return "  --trace FILE       write the pager's events to FILE (Trace Event Format JSON)\n";
}

} // namespace pc
