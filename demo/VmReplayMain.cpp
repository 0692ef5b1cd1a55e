// vmreplay: replays a run's reference string (--refs of vmtest or vmstress)
// with the manager's policy on the run's own frames, and draws the what-if
// curves: page faults and write-backs on every frame count for the manager's
// policy and the classic ones. The input is read and checked whole, and all
// the work done, before any output file is written, so a bad file or a bad
// frame count writes nothing. Exit codes: 0; 2 for a bad command line or a
// bad reference file; 74 when an output could not be written.
#include "host/Descriptor.h"
#include "host/Host.h"
#include "host/OutputFailure.h"
#include "host/Shown.h"
#include "replay/CurveOutput.h"
#include "replay/Curves.h"
#include "replay/ManagerPolicy.h"
#include "replay/RefFile.h"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#ifndef TAVEMOR_VERSION
// Used when the build defines no version. It must be a string literal, because ReadLine joins it
// to its neighbours at compile time.
#define TAVEMOR_VERSION "unknown"
#endif

namespace {

constexpr int kBadInput = 2;

// The limits quoted here are plain text: the bounds ReadLine passes to Number must be changed
// together with them.
constexpr const char* kHelp =
    "Usage: vmreplay [options] REFS\n"
    "Replays the reference string REFS (written by vmtest or vmstress with --refs)\n"
    "with the manager's policy on the run's own frames, then prints the what-if\n"
    "curves: page faults/write-backs on every frame count, from the least that can\n"
    "run the string to one frame per page, for the manager's policy (conventional\n"
    "frames only, and with the run's EMS share), LRU, FIFO, CLOCK and the optimal\n"
    "policy.\n"
    "\n"
    "Options:\n"
    "  --help         show this help and end\n"
    "  --version      show the version and end\n"
    "  --csv FILE     write the curves as CSV to FILE (- for standard output)\n"
    "  --svg FILE     draw the page-fault curves as an SVG picture in FILE\n"
    "  --frames N     replay on N frames (1 to 512; the run's EMS share) instead of\n"
    "                 the run's own, and print no curves\n"
    "  --moves        list every page-in and exchange of the replay\n"
    "  --threads N    simulations at once for the curves, 1 to 256; default the\n"
    "                 machine's cores\n"
    "\n"
    "Exit codes: 0; 2 for a bad command line, a bad reference file or a frame count\n"
    "that cannot run the string; 74 when an output could not be written.\n";

struct Options {
  std::string Refs, Csv, Svg;
  unsigned Frames = 0; // 0: the run's own
  bool Moves = false;
  // 0 means not given; main then takes the core count. Number refuses 0 from the user, so the two
  // cannot be confused.
  unsigned Threads = 0;
};

// Returns the exit code, so that a caller can report and leave in one statement.
int Fail(const std::string& Message) {
  host::WriteAll(STDERR_FILENO, "vmreplay: " + Message + "\n");
  return kBadInput;
}

// N changes only on success. The whole of V must be digits: "12x" stops before its end, "-1" does
// not parse as unsigned, and a value too large for unsigned comes back as an error in Ec.
bool Number(const std::string& Name, const std::string& V, unsigned Lo, unsigned Hi, unsigned& N,
            std::string& Message) {
  unsigned X = 0;
  const auto [End, Ec] = std::from_chars(V.data(), V.data() + V.size(), X);
  if (V.empty() || Ec != std::errc() || End != V.data() + V.size() || X < Lo || X > Hi) {
    Message = Name + ": \"" + host::Shown(V) + "\" is not a number from " + std::to_string(Lo) +
              " to " + std::to_string(Hi);
    return false;
  }
  N = X;
  return true;
}

// -1 to go on; else the exit code.
int ReadLine(int Argc, char** Argv, Options& O) {
  std::string Message;
  for (int I = 1; I < Argc; ++I) {
    std::string A = Argv[I], Value;
    const size_t Eq = A.find('=');
    // Splits "--csv=a=b" at the first "=", giving the value "a=b". An argument without the leading
    // dashes stays whole, so a reference file may have "=" in its name.
    const bool Inline = A.rfind("--", 0) == 0 && Eq != std::string::npos;
    if (Inline) {
      Value = A.substr(Eq + 1);
      A = A.substr(0, Eq);
    }
    auto TakeValue = [&](std::string& To) {
      if (!Inline) {
        // The comma sets Message and then yields false, the result of the lambda.
        if (I + 1 >= Argc) return Message = A + ": a value is missing", false;
        Value = Argv[++I];
      }
      if (Value.empty()) return Message = A + ": a value is missing", false;
      To = Value;
      return true;
    };
    std::string Text;
    // Acts as soon as it is met: errors in earlier arguments have already ended the run, and later
    // arguments are not looked at.
    if (A == "--help" || A == "--version") {
      if (Inline) return Fail(A + ": takes no value");
      const std::string Out = A == "--help" ? kHelp : "vmreplay " TAVEMOR_VERSION "\n";
      if (const int E = host::WriteAll(STDOUT_FILENO, Out)) {
        host::WriteAll(STDERR_FILENO,
                       std::string("vmreplay: standard output: ") + std::strerror(E) + "\n");
        return host::kOutputFailedExit;
      }
      return 0;
    }
    if (A == "--moves") {
      if (Inline) return Fail("--moves: takes no value");
      O.Moves = true;
    } else if (A == "--csv" || A == "--svg") {
      if (!TakeValue(A == "--csv" ? O.Csv : O.Svg)) return Fail(Message);
    } else if (A == "--frames" || A == "--threads") {
      // The upper bound on --frames also keeps main's cast to uint16_t from losing bits.
      if (!TakeValue(Text) || !Number(A, Text, 1, A == "--frames" ? replay::kMaxPages : 256,
                                      A == "--frames" ? O.Frames : O.Threads, Message))
        return Fail(Message);
    } else if (A.size() > 1 && A[0] == '-') {
      // A lone "-" is not an option and falls through to the file name below.
      return Fail(host::Shown(A) + ": unknown option (see --help)");
    } else if (O.Refs.empty()) {
      O.Refs = A;
    } else {
      return Fail("\"" + host::Shown(A) + "\": one reference file only (see --help)");
    }
  }
  if (O.Refs.empty()) return Fail("no reference file given (see --help)");
  // These checks wait until the whole line is read, so they hold for any order of the options.
  // Opening an output truncates it, which would destroy the reference string if both were one
  // file.
  for (const std::string* Out : {&O.Csv, &O.Svg})
    if (!Out->empty() && *Out != "-" && host::SameFile(*Out, O.Refs))
      return Fail("\"" + host::Shown(*Out) + "\" is the reference file");
  // The SVG is written second and would replace the CSV.
  if (!O.Csv.empty() && !O.Svg.empty() && host::SameFile(O.Csv, O.Svg))
    return Fail("--svg: \"" + host::Shown(O.Svg) + "\" is the file of --csv too");
  if (O.Svg == "-") return Fail("--svg: give a file; standard output holds the table");
  return -1;
}

std::string Line(const char* F, auto... V) {
  char Buf[256];
  std::snprintf(Buf, sizeof Buf, F, V...);
  return Buf;
}

// A policy that could not run on this frame count shows "-", which keeps it apart from a true
// "0/0".
std::string Cell(bool Ran, uint64_t Faults, uint64_t WriteBacks) {
  return Ran ? Line("%llu/%llu", static_cast<unsigned long long>(Faults),
                    static_cast<unsigned long long>(WriteBacks))
             : std::string("-");
}

// Header and rows share the same widths, so a change to one needs the other. A row takes 6 + 6 *
// 16 + 1 = 103 characters while its cells fit, well within the buffer in Line.
std::string Table(const std::vector<replay::CurveRow>& Rows) {
  std::string Out = Line("%6s %15s %15s %15s %15s %15s %15s\n", "frames", "manager", "manager+EMS",
                         "LRU", "FIFO", "CLOCK", "optimal");
  for (const replay::CurveRow& R : Rows)
    Out += Line("%6u %15s %15s %15s %15s %15s %15s\n", unsigned(R.Frames),
                Cell(R.Manager.Ran, R.Manager.Faults, R.Manager.WriteBacks).c_str(),
                Cell(R.ManagerEms.Ran, R.ManagerEms.Faults, R.ManagerEms.WriteBacks).c_str(),
                Cell(R.Lru.Ran, R.Lru.Faults, R.Lru.WriteBacks).c_str(),
                Cell(R.Fifo.Ran, R.Fifo.Faults, R.Fifo.WriteBacks).c_str(),
                Cell(R.Clock.Ran, R.Clock.Faults, R.Clock.WriteBacks).c_str(),
                Cell(R.Optimal.Ran, R.Optimal.Faults, R.Optimal.WriteBacks).c_str());
  return Out;
}

// Merges the two lists into one account in event order. Both must already be sorted by Event,
// since each is passed through once, from front to back.
std::string Moves(const replay::RefString& S, const std::vector<replay::PageIn>& Ins,
                  const std::vector<replay::ExchangeMove>& Exchanges) {
  std::string Out;
  size_t X = 0;
  // Prints the exchanges up to and including Event. X lives outside the lambda and only moves
  // forward, so no exchange is printed twice.
  auto ExchangesBefore = [&](uint32_t Event) {
    for (; X < Exchanges.size() && Exchanges[X].Event <= Event; ++X)
      Out += Line("record %u: exchange: stayed page %u leaves EMS, page %d goes there\n",
                  S.Events[Exchanges[X].Event].Index, unsigned(Exchanges[X].Stayed),
                  Exchanges[X].ToEms);
  };
  for (const replay::PageIn& P : Ins) {
    // Exchanges of the page-in's own event come after it: for a page-in at event 7, an exchange at
    // 5 is printed now and one at 7 waits for a later call.
    ExchangesBefore(P.Event - 1);
    Out += Line("record %u: page in: page %u into frame %u", S.Events[P.Event].Index,
                unsigned(P.In), unsigned(P.Frame));
    Out += P.Out == replay::kNoPage
               ? std::string(", which was free\n")
               : Line(", replacing page %d%s\n", P.Out, P.WrittenBack ? ", written back" : "");
  }
  // Prints what is left after the last page-in.
  ExchangesBefore(UINT32_MAX);
  return Out;
}

// Writes Text to Path ("-": standard output); false after one line.
bool WriteOut(const char* What, const std::string& Path, const std::string& Text) {
  const bool Stdout = Path == "-";
  const int Fd =
      Stdout ? STDOUT_FILENO : ::open(Path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  // errno is read straight after the failed open, before another call can change it.
  int E = Fd < 0 ? errno : host::WriteAll(Fd, Text);
  // A close can report a write error that showed up late, so it counts as a failure too, but does
  // not hide an earlier error. Standard output is left open for the rest of the program.
  if (!Stdout && Fd >= 0 && ::close(Fd) != 0 && E == 0) E = errno;
  if (E == 0) return true;
  host::WriteAll(STDERR_FILENO, std::string("vmreplay: ") + What + " \"" + host::Shown(Path) +
                                    "\": " + std::strerror(E) + "\n");
  return false;
}

} // namespace

int main(int Argc, char** Argv) {
  host::IgnoreWriteSignals();
  Options O;
  if (const int End = ReadLine(Argc, Argv, O); End >= 0) return End;
  replay::RefString S;
  std::string Message;
  if (!replay::ReadRefFile(O.Refs, S, Message)) return Fail(Message);
  const uint16_t Own = replay::RunFrames(S);
  const uint16_t Frames = O.Frames ? uint16_t(O.Frames) : Own;
  // Checked before the replay so that the message can name the least count that would do.
  if (Frames < replay::LeastFrames(S))
    return Fail(Line("%u frames cannot run this string: it stays %u pages at once, so it needs "
                     "at least %u frames",
                     unsigned(Frames), unsigned(S.MostStays), unsigned(replay::LeastFrames(S))));
  // With --frames the count is divided by the run's EMS share; otherwise the machine is exactly
  // the one recorded.
  const replay::Machine M =
      O.Frames ? replay::WithRunsShare(S, Frames) : replay::Machine{S.Conventional, S.Ems};
  std::vector<replay::PageIn> Ins;
  std::vector<replay::ExchangeMove> Exchanges;
  const replay::Paging Run =
      replay::ReplayManager(S, M, O.Moves ? &Ins : nullptr, O.Moves ? &Exchanges : nullptr);
  // Enough frames in total does not settle it: the replay can still refuse this split, and Why
  // gives the reason.
  if (!Run.Ran)
    return Fail(Line("%u frames (%u conventional, %u in EMS) cannot run this string: ",
                     unsigned(Frames), unsigned(M.Conventional), unsigned(M.Ems)) +
                Run.Why);
  std::string Out =
      Line("%s: %llu events, %u pages at the start, %u at the end%s\n", host::Shown(O.Refs).c_str(),
           static_cast<unsigned long long>(S.Events.size()), unsigned(S.Pages),
           unsigned(S.FinalPages), S.ShutDown ? "" : " (the run was cut short)");
  Out += Line(
      "replay on %u frames (%u conventional, %u in EMS): page faults: %llu, write-backs: "
      "%llu, EMS exchanges: %llu, growths: %llu\n",
      unsigned(Frames), unsigned(M.Conventional), unsigned(M.Ems),
      static_cast<unsigned long long>(Run.Faults), static_cast<unsigned long long>(Run.WriteBacks),
      static_cast<unsigned long long>(Run.Exchanges), static_cast<unsigned long long>(Run.Growths));
  if (O.Moves) Out += Moves(S, Ins, Exchanges);
  std::vector<replay::CurveRow> Rows;
  if (!O.Frames) {
    // hardware_concurrency may return 0 when the count is unknown, hence the floor of 1.
    const unsigned Threads =
        O.Threads ? O.Threads : std::max(1u, std::thread::hardware_concurrency());
    // Progress is drawn only on a terminal, so a redirected error stream gets no carriage returns
    // or escape codes.
    const bool Shows = ::isatty(STDERR_FILENO) == 1;
    // The upper end is raised to the least count when the string ends with fewer pages: least 6
    // and 4 final pages give the range 6 to 6, not one that ends before it starts.
    Rows = replay::Curves(S, replay::LeastFrames(S), std::max(S.FinalPages, replay::LeastFrames(S)),
                          Threads, [&](size_t Done, size_t All) {
                            if (Shows)
                              host::WriteAll(STDERR_FILENO,
                                             Done < All ? Line("\rvmreplay: curves: %zu of %zu "
                                                               "simulations",
                                                               Done, All)
                                                        : std::string("\r\033[K"));
                          });
    if (O.Csv != "-") Out += "\npage faults/write-backs by frame count:\n" + Table(Rows);
  }
  bool Good = true;
  // WriteOut stands left of the && so that it runs whatever Good holds; swapped, an earlier
  // failure would skip a later output.
  if (!O.Csv.empty() && !O.Frames) Good = WriteOut("--csv", O.Csv, replay::CurveCsv(Rows)) && Good;
  // Without --frames, Run is the replay on the run's own frames, so Own and Run describe the same
  // machine here.
  if (!O.Svg.empty() && !O.Frames)
    Good = WriteOut("--svg", O.Svg,
                    replay::CurveSvg(Rows, Own, Run,
                                     "Page faults by frame count: " + host::Shown(O.Refs))) &&
           Good;
  // With "--csv -" standard output carries the CSV alone, so the report, with any moves listed, is
  // not printed.
  if (O.Csv != "-" && host::WriteAll(STDOUT_FILENO, Out) != 0) Good = false;
  return Good ? 0 : host::kOutputFailedExit;
}
