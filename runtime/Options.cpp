// The command line through CLI11, which decides which word belongs to which
// option. Every option that takes a value is declared with zero or one value,
// so that CLI11 never takes a word that is an option as one; a missing value
// is then an empty one, refused here. The values are checked here too, after
// the whole line has been read, so that a bad line changes no setting.
#include "runtime/Options.h"

#include "host/Descriptor.h"
#include "host/OutputFailure.h"
#include "host/Shown.h"
#include "pc/Heap.h"
#include "pc/MemoryMap.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <functional>
#include <iterator>
#include <unistd.h>

#ifndef TAVEMOR_VERSION
// Keeps --version printing a full line when the build defines no version of its own.
#define TAVEMOR_VERSION "unknown"
#endif

namespace runtime {

namespace {

// One line of the help, in the order the options were declared.
struct HelpLine {
  std::string Name, Word, Text;
};

// A value option as the parser leaves it: the last value given, if any.
struct Valued {
  std::string Name;
  CLI::Option* Opt = nullptr;
  // CLI11 writes here through a reference taken in AddValue, so a Valued must stay at one address
  // once its option is declared.
  std::string Value;
  // True also for an option given without its value, which counts as given with an empty Value;
  // Parse refuses that case before any check reads Value.
  bool Given() const { return Opt->count() > 0; }
};

// "A000h" for the segment of linear address L.
std::string SegmentText(uint32_t L) {
  char Buf[16]; // room for any 32-bit value: the compiler cannot see L's range
  // A segment is the linear address divided by 16: 0xA0000 >> 4 is 0xA000, printed as "A000h".
  std::snprintf(Buf, sizeof Buf, "%04Xh", unsigned(L >> 4));
  return Buf;
}

// "4.0" for the BCD version 0x40.
std::string VersionText(uint8_t V) {
  // Each half of the byte is one decimal digit, so 0x32 gives "3.2".
  return std::to_string(V >> 4) + "." + std::to_string(V & 0xF);
}

std::string Quoted(const std::string& V) {
  return "\"" + host::Shown(V) + "\"";
}

// A decimal number; one too large for 64 bits reads as the largest.
bool ReadNumber(const Valued& V, uint64_t& N, std::string& Message) {
  const std::string& S = V.Value;
  const auto [End, Ec] = std::from_chars(S.data(), S.data() + S.size(), N);
  // The first-character test is what refuses an empty string, where End already equals the end of
  // the text; the End test refuses trailing characters, as in "12x".
  if (S[0] < '0' || S[0] > '9' || End != S.data() + S.size()) {
    Message = V.Name + ": " + Quoted(S) + " is not a number";
    return false;
  }
  // On overflow from_chars has passed over all the digits but leaves N unset. The largest value
  // makes the callers' upper bounds refuse it as too large, not as something other than a number.
  if (Ec == std::errc::result_out_of_range) N = UINT64_MAX;
  return true;
}

// Both bounds are inclusive, and N is written only on success. WhyHi explains the upper bound, so
// it joins the message only when the value lies above Hi.
bool ReadRanged(const Valued& V, uint32_t Lo, uint32_t Hi, const std::string& WhyHi, uint32_t& N,
                std::string& Message) {
  uint64_t X;
  if (!ReadNumber(V, X, Message)) return false;
  if (X < Lo || X > Hi) {
    Message = V.Name + ": " + host::Shown(V.Value) + " is out of range (" + std::to_string(Lo) +
              " to " + std::to_string(Hi) + (X > Hi && !WhyHi.empty() ? ": " + WhyHi : "") + ")";
    return false;
  }
  // X is at most Hi here, so the narrowing loses nothing.
  N = uint32_t(X);
  return true;
}

} // namespace

// CLI11 holds references to fields of this object (HelpAsked, Turbo and the others), so a Parser
// must not be moved after construction; CommandLine makes it on the heap. The help lines are kept
// beside the CLI11 options because Help lays out the text itself.
struct CommandLine::Parser {
  std::string Program, Purpose;
  // Must stay declared after Program: members are initialised in declaration order, and the
  // constructor passes Program to App.
  CLI::App App;
  CLI::Option_group* MachineGroup = nullptr;
  std::vector<HelpLine> Own, MachineHelp;
  // Held by pointer so that growth of the vector moves no Valued: CLI11, the named pointers below
  // and the lambdas in Checks all refer to them.
  std::vector<std::unique_ptr<Valued>> Values;
  std::vector<std::string> Flags; // names of the options that take no value
  // The program's own options, checked and stored after a good parse.
  std::vector<std::function<bool(std::string&)>> Checks;
  bool HelpAsked = false, VersionAsked = false;
  bool Turbo = false, EmsSoftware = false;
  Valued *Heap = nullptr, *Ems = nullptr, *EmsPages = nullptr, *EmsFree = nullptr,
         *Speaker = nullptr;
  // Holds the defaults until CheckMachine accepts the machine options and replaces it whole.
  pc::MachineProfile Profile;

  Parser(std::string Prog, std::string Why)
      : Program(std::move(Prog)), Purpose(std::move(Why)), App("", Program) {
    // Removes CLI11's built-in help option, which would otherwise clash with the --help declared
    // below and print CLI11's own layout.
    App.set_help_flag();
    // Stray words then collect in App.remaining() instead of raising an error, and Parse words the
    // message for them.
    App.allow_extras();
    // The last of a repeated option wins. This has to come before the group and the options are
    // made, since CLI11 copies these defaults into each as it is created.
    App.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    AddFlag(App, Own, "--help", "show this help and end", HelpAsked);
    AddFlag(App, Own, "--version", "show the version and end", VersionAsked);
    MachineGroup = App.add_option_group("Machine options");
    const std::string Unit = std::to_string(pc::kHeapUnit), Max = std::to_string(pc::kHeapMax);
    Heap = AddValue(*MachineGroup, MachineHelp, "--heap", "BYTES",
                    "conventional heap: a multiple of " + Unit + " from " + Unit + " to " + Max +
                        " (below segment " + SegmentText(pc::kConventionalEnd) + "); default " +
                        std::to_string(pc::kDefaultHeapBytes));
    Ems = AddValue(*MachineGroup, MachineHelp, "--ems", "none|3.2|4.0",
                   "the EMS driver's version, or none for no driver; default " +
                       VersionText(pc::kDefaultEmsVersion));
    EmsPages = AddValue(*MachineGroup, MachineHelp, "--ems-pages", "N",
                        "EMS pages in all, 1 to " + std::to_string(pc::kMaxEmsPages) +
                            "; default " + std::to_string(pc::kDefaultEmsPages));
    EmsFree = AddValue(*MachineGroup, MachineHelp, "--ems-free", "N",
                       "EMS pages free, 0 to the pages in all; default " +
                           std::to_string(pc::kDefaultEmsFree) +
                           ", or all of them "
                           "with --ems-pages alone");
    AddFlag(*MachineGroup, MachineHelp, "--ems-software",
            "the driver copies pages in and out of plain windows instead of mapping them",
            EmsSoftware);
    AddFlag(*MachineGroup, MachineHelp, "--turbo",
            "virtual clock: delays and tones take no time; default real time", Turbo);
    Speaker = AddValue(*MachineGroup, MachineHelp, "--speaker", "FILE.wav",
                       "render the run's tones to FILE.wav; default none");
  }

  // Registers the name in three places that must agree: CLI11 for parsing, Flags for
  // CheckInlineValues and Lines for Help. Where is the App itself or an option group.
  template <typename Where>
  void AddFlag(Where& W, std::vector<HelpLine>& Lines, const std::string& Name,
               const std::string& Text, bool& Field) {
    W.add_flag(Name, Field, Text)->disable_flag_override();
    Flags.push_back(Name);
    Lines.push_back({Name, "", Text});
  }

  template <typename Where>
  Valued* AddValue(Where& W, std::vector<HelpLine>& Lines, const std::string& Name,
                   const std::string& Word, const std::string& Text) {
    Values.push_back(std::make_unique<Valued>());
    Valued* V = Values.back().get();
    V->Name = Name;
    // With zero or one value, "--heap --turbo" leaves --heap empty and still sets Turbo, so Parse
    // can name --heap as the option at fault.
    V->Opt = W.add_option(Name, V->Value, Text)->expected(0, 1);
    Lines.push_back({Name, Word, Text});
    return V;
  }

  bool IsFlag(const std::string& Name) const {
    return std::find(Flags.begin(), Flags.end(), Name) != Flags.end();
  }
  bool IsValued(const std::string& Name) const {
    return std::any_of(Values.begin(), Values.end(),
                       [&](const auto& V) { return V->Name == Name; });
  }

  // What CLI11 cannot tell apart from a good line: "--FLAG=x", and "--NAME="
  // with nothing after it, which it would complete with the next word. CLI11
  // never sees an empty word either: it takes one for the name of the machine
  // options' group, and then accepts it as a word of the line or parses the
  // words after it forever.
  bool CheckInlineValues(const std::vector<std::string>& Args, std::string& Message) const {
    for (size_t I = 0; I < Args.size(); ++I) {
      const std::string& A = Args[I];
      if (A == "--") break;
      if (A.empty()) {
        // An empty word right after a value option is that option's missing value; anywhere else
        // it is a stray word. The first word has none before it, hence the test of I.
        const bool AValue = I > 0 && IsValued(Args[I - 1]);
        Message =
            AValue ? Args[I - 1] + ": a value is missing" : "\"\": not an option (see --help)";
        return false;
      }
      const size_t Eq = A.find('=');
      // rfind with position 0 matches at the start alone, so this asks whether the word begins
      // with "--".
      if (A.rfind("--", 0) != 0 || Eq == std::string::npos) continue;
      // Cut at the first '=', so a value may contain one: "--speaker=a=b.wav" has the name
      // "--speaker". A name that is neither flag nor value option passes on to CLI11 and comes
      // back as a stray word.
      const std::string Name = A.substr(0, Eq);
      if (IsFlag(Name)) {
        Message = host::Shown(Name) + ": takes no value";
        return false;
      }
      if (IsValued(Name) && Eq + 1 == A.size()) {
        Message = Name + ": a value is missing";
        return false;
      }
    }
    return true;
  }

  bool CheckMachine(std::string& Message) {
    // The changes go into a copy, so a refusal anywhere in this method leaves Profile as it was.
    pc::MachineProfile New = Profile;
    if (Heap->Given()) {
      uint64_t N;
      if (!ReadNumber(*Heap, N, Message)) return false;
      // Tested before the multiple, so that a number too large for 64 bits, read as the largest,
      // is reported as not fitting.
      if (N > pc::kHeapMax) {
        Message = "--heap: " + host::Shown(Heap->Value) + " bytes do not fit below segment " +
                  SegmentText(pc::kConventionalEnd) + " (at most " + std::to_string(pc::kHeapMax) +
                  ")";
        return false;
      }
      // Zero needs its own test, since it is a multiple of everything.
      if (N == 0 || N % pc::kHeapUnit != 0) {
        Message = "--heap: " + host::Shown(Heap->Value) + " is not a positive multiple of " +
                  std::to_string(pc::kHeapUnit);
        return false;
      }
      New.HeapBytes = uint32_t(N);
    }
    if (Ems->Given()) {
      if (Ems->Value == "none") {
        New.Ems.Installed = false;
      } else if (Ems->Value == "3.2" || Ems->Value == "4.0") {
        New.Ems.Installed = true;
        // BCD, one digit to each half of the byte, as VersionText prints it.
        New.Ems.Version = Ems->Value == "3.2" ? 0x32 : 0x40;
      } else {
        Message = "--ems: " + Quoted(Ems->Value) + " is not one of none, 3.2, 4.0";
        return false;
      }
    }
    uint32_t Pages = 0, Free = 0;
    if (EmsPages->Given() && !ReadRanged(*EmsPages, 1, pc::kMaxEmsPages, "", Pages, Message))
      return false;
    if (EmsFree->Given() && !ReadRanged(*EmsFree, 0, pc::kMaxEmsPages, "", Free, Message))
      return false;
    if (EmsPages->Given()) New.Ems.TotalPages = uint16_t(Pages);
    if (EmsFree->Given()) {
      // Compared after the new total is stored, so the two options may come in either order;
      // without --ems-pages the bound is the default total.
      if (Free > New.Ems.TotalPages) {
        Message = "--ems-free: " + std::to_string(Free) + " is more than the " +
                  std::to_string(New.Ems.TotalPages) + " pages in total";
        return false;
      }
      New.Ems.FreePages = uint16_t(Free);
    } else if (EmsPages->Given()) {
      // With --ems-pages alone all pages are free: "--ems-pages 4" gives 4 of 4. The default free
      // count could exceed so small a total.
      New.Ems.FreePages = New.Ems.TotalPages;
    }
    // The board's options describe a board that --ems none leaves out.
    if (Ems->Given() && !New.Ems.Installed)
      for (const auto& [Given, Name] :
           {std::pair{EmsPages->Given(), "--ems-pages"}, std::pair{EmsFree->Given(), "--ems-free"},
            std::pair{EmsSoftware, "--ems-software"}})
        if (Given) {
          // Names the first such option in the order of the list above, whatever their order on
          // the command line.
          Message = std::string(Name) + ": means nothing with --ems none (no EMS driver)";
          return false;
        }
    // A flag can only switch a setting on; without it the profile's own value stays.
    if (EmsSoftware) New.Ems.Software = true;
    if (Turbo) New.Turbo = true;
    if (Speaker->Given()) New.SpeakerWav = Speaker->Value;
    Profile = New;
    return true;
  }

  OptionsResult Parse(const std::vector<std::string>& Args, std::string& Message) {
    if (!CheckInlineValues(Args, Message)) return OptionsResult::Error;
    // No word from "--" on is an option, and the programs take no other
    // words: CLI11 sees the words before it alone, and "--" is the first
    // stray word.
    const auto Stray = std::find(Args.begin(), Args.end(), "--");
    // CLI11 takes a vector of arguments last word first. For {a, b, --, c} this builds {b, a};
    // without "--" it reverses the whole line.
    std::vector<std::string> Reversed(std::make_reverse_iterator(Stray), Args.rend());
    try {
      App.parse(Reversed);
    } catch (const CLI::ParseError& E) {
      Message = host::Shown(E.what());
      return OptionsResult::Error;
    }
    // Has to precede the checks, which read Value as text that was really given.
    for (const auto& V : Values)
      if (V->Given() && V->Value.empty()) {
        Message = V->Name + ": a value is missing";
        return OptionsResult::Error;
      }
    std::vector<std::string> Extra = App.remaining();
    // Added last, so an unknown word before "--" is the one reported.
    if (Stray != Args.end()) Extra.push_back(*Stray);
    if (!Extra.empty()) {
      const std::string& W = Extra.front();
      // A lone "-" is quoted as a stray word; "-x" is called an unknown option.
      Message = W.size() > 1 && W[0] == '-' ? host::Shown(W) + ": unknown option (see --help)"
                                            : Quoted(W) + ": not an option (see --help)";
      return OptionsResult::Error;
    }
    // Help and version come before the value checks, so "--help --heap 7" still shows the help;
    // help wins when both are asked for. Stray words and missing values have been refused by now.
    if (HelpAsked) return OptionsResult::Help;
    if (VersionAsked) return OptionsResult::Version;
    if (!CheckMachine(Message)) return OptionsResult::Error;
    // Run in the order the options were added; the first to fail supplies Message.
    for (const auto& Check : Checks)
      if (!Check(Message)) return OptionsResult::Error;
    return OptionsResult::Run;
  }
};

CommandLine::CommandLine(std::string Program, std::string Purpose)
    : P(std::make_unique<Parser>(std::move(Program), std::move(Purpose))) {}

// Defined here because deleting the Parser needs its complete type.
CommandLine::~CommandLine() = default;

// Path is kept by reference and must outlive Parse; it keeps its old value when the option is
// absent. The file is not opened here.
void CommandLine::AddFile(const std::string& Name, const std::string& Help, std::string& Path) {
  Valued* V = P->AddValue(P->App, P->Own, Name, "FILE", Help);
  P->Checks.push_back([V, &Path](std::string&) {
    if (V->Given()) Path = V->Value;
    return true;
  });
}

// N must hold its default before this call, as the help text prints it now. The reference is kept
// for the check, so N must also outlive Parse, which leaves it alone when the option is absent.
void CommandLine::AddNumber(const std::string& Name, const std::string& Word,
                            const std::string& Help, uint32_t Lo, uint32_t Hi, uint32_t& N,
                            const std::string& WhyHi) {
  Valued* V = P->AddValue(P->App, P->Own, Name, Word,
                          Help + ", " + std::to_string(Lo) + " to " + std::to_string(Hi) +
                              "; default " + std::to_string(N));
  P->Checks.push_back([V, Lo, Hi, WhyHi, &N](std::string& Message) {
    uint32_t X = 0;
    if (!V->Given()) return true;
    if (!ReadRanged(*V, Lo, Hi, WhyHi, X, Message)) return false;
    N = X;
    return true;
  });
}

OptionsResult CommandLine::Parse(const std::vector<std::string>& Args, std::string& Message) {
  return P->Parse(Args, Message);
}

// Meant to be read after Parse has returned Run.
const pc::MachineProfile& CommandLine::Machine() const {
  return P->Profile;
}

std::string CommandLine::Help() const {
  constexpr size_t kLineWidth = 79;
  size_t Width = 0;
  // Measured over both lists, so the text columns of the two sections line up.
  for (const auto* Lines : {&P->Own, &P->MachineHelp})
    for (const HelpLine& L : *Lines)
      Width = std::max(Width, L.Name.size() + 1 + L.Word.size());
  // Two spaces stand on each side of the name column. "--ems none|3.2|4.0" takes 18, which gives
  // an indent of 22 and 57 columns of text. The subtraction is unsigned and relies on Width being
  // at most 75.
  const size_t Indent = 2 + Width + 2, TextWidth = kLineWidth - Indent;
  auto Section = [&](const char* Title, const std::vector<HelpLine>& Lines) {
    std::string S = std::string(Title) + ":\n";
    for (const HelpLine& L : Lines) {
      std::string Head = L.Word.empty() ? L.Name : L.Name + " " + L.Word;
      Head.resize(Width, ' ');
      S += "  " + Head + "  ";
      // The text in words, wrapped under its own column.
      size_t Column = 0;
      for (size_t At = 0; At < L.Text.size();) {
        // At the last word find returns npos, which min turns into the text's length; At then
        // passes the end and the loop stops.
        const size_t End = std::min(L.Text.find(' ', At), L.Text.size());
        const std::string Word = L.Text.substr(At, End - At);
        // The 1 is the space before the word: in 57 columns, a word of 6 still fits after column
        // 50 and one of 7 wraps. A word wider than the column gets a line to itself, as Column is
        // then 0.
        if (Column > 0 && Column + 1 + Word.size() > TextWidth) {
          S += "\n" + std::string(Indent, ' ');
          Column = 0;
        } else if (Column > 0) {
          S += ' ';
          ++Column;
        }
        S += Word;
        Column += Word.size();
        At = End + 1;
      }
      S += "\n";
    }
    return S;
  };
  return "Usage: " + P->Program + " [options]\n" + P->Purpose + "\n" + Section("Options", P->Own) +
         "\n" + Section("Machine options", P->MachineHelp);
}

std::string CommandLine::Version() const {
  return P->Program + " " + TAVEMOR_VERSION + "\n";
}

// Returns -1 when the program should go on, otherwise the exit code it should end with.
int CommandLine::Read(int Argc, char** Argv) {
  // Skips the program's name, and copes with an Argc of 0, where there is none.
  const std::vector<std::string> Args(Argv + (Argc > 0 ? 1 : 0), Argv + Argc);
  std::string Message;
  const OptionsResult How = Parse(Args, Message);
  if (How == OptionsResult::Run) return -1;
  if (How == OptionsResult::Error) {
    host::WriteAll(STDERR_FILENO, P->Program + ": " + Message + "\n");
    return kUsageExit;
  }
  // WriteAll's result is 0 on success and otherwise an errno value, which strerror turns into
  // text. Lost help or version output thus ends with an exit code of its own, not 0.
  if (const int E =
          host::WriteAll(STDOUT_FILENO, How == OptionsResult::Help ? Help() : Version())) {
    host::WriteAll(STDERR_FILENO, P->Program + ": standard output: " + std::strerror(E) + "\n");
    return host::kOutputFailedExit;
  }
  return 0;
}

OptionsResult ParseMachineOptions(const std::vector<std::string>& Args, pc::MachineProfile& P,
                                  std::string& Message) {
  CommandLine Line("machine", "");
  const OptionsResult How = Line.Parse(Args, Message);
  // P is replaced whole, starting from the defaults and not from what it held; on any other result
  // it is untouched.
  if (How == OptionsResult::Run) P = Line.Machine();
  return How;
}

} // namespace runtime
