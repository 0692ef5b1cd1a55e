// The command line: what each machine option sets, which word is whose value,
// a program's own options beside the machine group, the help, and every kind
// of bad command line.
#include "runtime/Options.h"
#include "pc/MemoryMap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>

namespace {

using Args = std::vector<std::string>;

// With no words to read, the result is a fresh profile's own defaults. Of the 128 EMS pages 96 are
// free, so 32 count as taken, and 500000 is a valid heap size because it is 62500 times 8.
TEST(Options, NoOptionGivesTheDefaultPc) {
  pc::MachineProfile P;
  std::string Msg;
  // A failed parse ends the test here, so the checks below judge the values of an accepted line.
  ASSERT_EQ(runtime::ParseMachineOptions({}, P, Msg), runtime::OptionsResult::Run);
  EXPECT_EQ(P.HeapBytes, 500000u);
  EXPECT_TRUE(P.Ems.Installed);
  EXPECT_EQ(P.Ems.Version, 0x40);
  EXPECT_EQ(P.Ems.TotalPages, 128);
  EXPECT_EQ(P.Ems.FreePages, 96);
  EXPECT_EQ(P.Ems.FrameSeg, 0xE000);
  EXPECT_FALSE(P.Ems.Software);
  EXPECT_FALSE(P.Turbo);
  EXPECT_TRUE(P.SpeakerWav.empty());
}

// One accepted command line and the check of what it sets. The lambdas in the table capture
// nothing, which is what lets them convert to the plain function pointer.
struct Good {
  Args In;
  void (*Check)(const pc::MachineProfile&);
};

TEST(Options, GoodOptionsSetTheProfile) {
  const Good Cases[] = {
      {{"--heap", "8"}, [](const pc::MachineProfile& P) { EXPECT_EQ(P.HeapBytes, 8u); }},
      {{"--heap=" + std::to_string(pc::kHeapMax)},
       [](const pc::MachineProfile& P) { EXPECT_EQ(P.HeapBytes, pc::kHeapMax); }},
      {{"--ems", "none"}, [](const pc::MachineProfile& P) { EXPECT_FALSE(P.Ems.Installed); }},
      {{"--ems=3.2"},
       [](const pc::MachineProfile& P) {
         // The version is kept as two hex digits, major then minor: 3.2 becomes 0x32 and 4.0
         // becomes 0x40.
         EXPECT_TRUE(P.Ems.Installed);
         EXPECT_EQ(P.Ems.Version, 0x32);
       }},
      {{"--ems", "none", "--ems-pages", "5", "--ems", "3.2"},
       [](const pc::MachineProfile& P) {
         // The last --ems decides. The page count was given while "none" was in force and is still
         // accepted, so the clash between the two can be judged only once the whole line is read.
         EXPECT_TRUE(P.Ems.Installed);
         EXPECT_EQ(P.Ems.TotalPages, 5);
       }},
      {{"--ems", "none", "--ems", "4.0"},
       [](const pc::MachineProfile& P) {
         // Here the later word brings back the default version after "none" had taken the memory
         // away.
         EXPECT_TRUE(P.Ems.Installed);
         EXPECT_EQ(P.Ems.Version, 0x40);
       }},
      {{"--ems-pages", "2048"},
       [](const pc::MachineProfile& P) {
         // 2048 is the largest count accepted. Without --ems-free the free pages follow the total
         // rather than stay at the default 96.
         EXPECT_EQ(P.Ems.TotalPages, 2048);
         EXPECT_EQ(P.Ems.FreePages, 2048); // alone: all are free
       }},
      {{"--ems-pages=10", "--ems-free=0"},
       [](const pc::MachineProfile& P) {
         // Zero is a valid number of free pages, while a total of zero is refused.
         EXPECT_EQ(P.Ems.TotalPages, 10);
         EXPECT_EQ(P.Ems.FreePages, 0);
       }},
      {{"--ems-free", "3", "--ems-pages", "4"},
       [](const pc::MachineProfile& P) {
         // The order of the two options does not matter: the later --ems-pages must not make all 4
         // pages free when 3 were asked for.
         EXPECT_EQ(P.Ems.TotalPages, 4);
         EXPECT_EQ(P.Ems.FreePages, 3);
       }},
      {{"--ems-free", "128"},
       [](const pc::MachineProfile& P) {
         // The limit is the default total of 128 when no total is given. Equal is accepted, and
         // 129 is among the bad lines further down.
         EXPECT_EQ(P.Ems.TotalPages, 128);
         EXPECT_EQ(P.Ems.FreePages, 128);
       }},
      {{"--ems-software"}, [](const pc::MachineProfile& P) { EXPECT_TRUE(P.Ems.Software); }},
      {{"--turbo"}, [](const pc::MachineProfile& P) { EXPECT_TRUE(P.Turbo); }},
      {{"--speaker", "run.wav"},
       [](const pc::MachineProfile& P) { EXPECT_EQ(P.SpeakerWav, "run.wav"); }},
      {{"--speaker=a=b.wav"},
       [](const pc::MachineProfile& P) { EXPECT_EQ(P.SpeakerWav, "a=b.wav"); }},
      // After "=" a word that looks like an option is the value, on purpose.
      {{"--speaker=--turbo"},
       [](const pc::MachineProfile& P) {
         // The word is used up as the file name, so it must not also switch Turbo on.
         EXPECT_EQ(P.SpeakerWav, "--turbo");
         EXPECT_FALSE(P.Turbo);
       }},
      // A word that starts with "-" but is no option can be a value.
      {{"--speaker", "-"}, [](const pc::MachineProfile& P) { EXPECT_EQ(P.SpeakerWav, "-"); }},
      {{"--heap", "800", "--heap", "1600"},
       [](const pc::MachineProfile& P) { EXPECT_EQ(P.HeapBytes, 1600u); }},
  };
  for (const Good& C : Cases) {
    // The cases share the same source lines, so the words of the case are added to a failure to
    // tell which one broke.
    SCOPED_TRACE(::testing::PrintToString(C.In));
    // A new profile for each case keeps one case's settings out of the next.
    pc::MachineProfile P;
    std::string Msg;
    ASSERT_EQ(runtime::ParseMachineOptions(C.In, P, Msg), runtime::OptionsResult::Run) << Msg;
    C.Check(P);
  }
}

// One request follows a valid machine option and the other precedes one, so neither position may
// hide it or turn the line into an ordinary run.
TEST(Options, HelpAndVersionAreAskedFor) {
  pc::MachineProfile P;
  std::string Msg;
  EXPECT_EQ(runtime::ParseMachineOptions({"--turbo", "--help"}, P, Msg),
            runtime::OptionsResult::Help);
  EXPECT_EQ(runtime::ParseMachineOptions({"--version", "--heap", "800"}, P, Msg),
            runtime::OptionsResult::Version);
}

// A program's own options and the machine group read by one parser.
struct ProgramLine {
  // Parsing stores into Trace and Count of this same object, which must therefore outlive Line's
  // use and should not be copied. Count gets its 10 before the constructor body runs, and the help
  // shows that number as the default.
  runtime::CommandLine Line{"prog", "Does a thing.\n"};
  std::string Trace;
  uint32_t Count = 10;
  ProgramLine() {
    Line.AddFile("--trace", "write a trace to FILE", Trace);
    // The closing text is the reason for the upper limit. It shows for 501, as "(1 to 500: no more
    // fit)", but not for 0, which gets just "(1 to 500)".
    Line.AddNumber("--count", "N", "things to do", 1, 500, Count, "no more fit");
  }
};

// Program options land in the object's own fields and machine options in Line.Machine(), whichever
// order they come in. After --speaker= the word 2048 is a file name, not a number.
TEST(CommandLine, EachValueBelongsToTheOptionBeforeIt) {
  struct Case {
    Args In;
    std::string Trace, Speaker;
    // A case without --count expects the starting value 10.
    uint32_t Count;
    bool Turbo;
  } const Cases[] = {
      {{"--trace", "t.json", "--count", "20"}, "t.json", "", 20, false},
      {{"--trace=--turbo", "--count=7"}, "--turbo", "", 7, false},
      {{"--speaker", "s.wav", "--trace", "t", "--turbo"}, "t", "s.wav", 10, true},
      {{"--count", "500", "--speaker=2048"}, "", "2048", 500, false},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(::testing::PrintToString(C.In));
    // Parse writes into the object, so each case needs one that still holds the starting values.
    ProgramLine L;
    std::string Msg;
    ASSERT_EQ(L.Line.Parse(C.In, Msg), runtime::OptionsResult::Run) << Msg;
    EXPECT_EQ(L.Trace, C.Trace);
    EXPECT_EQ(L.Line.Machine().SpeakerWav, C.Speaker);
    EXPECT_EQ(L.Count, C.Count);
    EXPECT_EQ(L.Line.Machine().Turbo, C.Turbo);
  }
}

// The whole message is compared, which also fixes which fault is named: in "--speaker
// --count=2048" the missing value is reported, not the 2048 that exceeds the limit of 500. Control
// characters and the byte 0x7f come back as escapes, such as \n and \x01, so that odd input cannot
// break the line. An empty word is a missing value after an option that needs one, and a stray
// word elsewhere.
TEST(CommandLine, AWordThatIsAnOptionIsNeverAValue) {
  struct Case {
    Args In;
    const char* Message; // the whole line
  } const Cases[] = {
      {{"--turbo", "--trace", "--turbo"}, "--trace: a value is missing"},
      {{"--turbo", "--speaker", "--count=2048", "2048"}, "--speaker: a value is missing"},
      {{"--trace", "--bogus"}, "--trace: a value is missing"},
      {{"--count", "--heap", "800"}, "--count: a value is missing"},
      {{"--trace", "t", "--trace"}, "--trace: a value is missing"},
      {{"--trace=", "t"}, "--trace: a value is missing"},
      {{"--count", "20", "2048"}, "\"2048\": not an option (see --help)"},
      {{"--count", "501"}, "--count: 501 is out of range (1 to 500: no more fit)"},
      {{"--count", "0"}, "--count: 0 is out of range (1 to 500)"},
      {{"--count", "two"}, "--count: \"two\" is not a number"},
      {{"--count", "1\n2"}, "--count: \"1\\n2\" is not a number"},
      {{"--heap", "8\x01"}, "--heap: \"8\\x01\" is not a number"},
      {{"--ems", "\t4.0\r"}, "--ems: \"\\t4.0\\r\" is not one of none, 3.2, 4.0"},
      {{"--bo\ngus"}, "--bo\\ngus: unknown option (see --help)"},
      {{"x\x7f"}, "\"x\\x7f\": not an option (see --help)"},
      {{"", "-\xb1"}, "\"\": not an option (see --help)"},
      {{"", "--turbo"}, "\"\": not an option (see --help)"},
      {{"--turbo", ""}, "\"\": not an option (see --help)"},
      {{"--trace=t", "", "--count", "2"}, "\"\": not an option (see --help)"},
      {{"--trace", ""}, "--trace: a value is missing"},
      {{"--heap", "", "--heap\xff"}, "--heap: a value is missing"},
      {{"--count", "", "5"}, "--count: a value is missing"},
      // After "--" no word is judged as an option: the stray "--" is named.
      {{"--", "--turbo=1"}, "--: unknown option (see --help)"},
      {{"--count", "20", "--", "--trace="}, "--: unknown option (see --help)"},
      {{"--heap", "800", "--", "--count=7"}, "--: unknown option (see --help)"},
      {{"--", ""}, "--: unknown option (see --help)"},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(::testing::PrintToString(C.In));
    ProgramLine L;
    std::string Msg;
    ASSERT_EQ(L.Line.Parse(C.In, Msg), runtime::OptionsResult::Error);
    EXPECT_EQ(Msg, C.Message);
    // An error must leave the program's variables alone even when earlier words were good:
    // "--count 20 2048" fails at its last word, and Count is still 10, not 20.
    EXPECT_EQ(L.Trace, "");
    EXPECT_EQ(L.Count, 10u);
  }
}

TEST(CommandLine, HelpListsEveryOptionWithItsRangeAndDefault) {
  ProgramLine L;
  const std::string Help = L.Line.Help();
  // Searching backwards from position 0 can match only at the very start, so this asks whether the
  // help begins with the text.
  EXPECT_EQ(Help.rfind("Usage: prog [options]\nDoes a thing.\n", 0), 0u) << Help;
  std::string Words; // the help with every run of white space made one space
  // Line breaks and indents depend on how the help is wrapped. With them reduced to one space, a
  // phrase is found even where it runs over two lines.
  for (const char C : Help)
    if (!std::isspace(static_cast<unsigned char>(C)))
      Words += C;
    else if (!Words.empty() && Words.back() != ' ')
      Words += ' ';
  for (size_t From = 0, To; From < Help.size(); From = To + 1) {
    // On a last line without a newline, find gives npos, which min brings down to the text's
    // length.
    To = std::min(Help.find('\n', From), Help.size());
    // The newline is not counted: 79 characters still leave a column free on an 80-column screen.
    EXPECT_LE(To - From, 79u) << Help.substr(From, To - From);
  }
  // The space after a name matters: "--ems " cannot be satisfied by "--ems-pages" or "--ems-free".
  for (const char* Line :
       {"--trace FILE ", "--count N ", "things to do, 1 to 500; default 10", "--help ",
        "--version ", "Machine options:", "--heap BYTES ", "from 8 to 622592", "default 500000",
        "--ems none|3.2|4.0 ", "default 4.0", "--ems-pages N ", "1 to 2048; default 128",
        "--ems-free N ", "default 96", "--ems-software ", "--turbo ", "--speaker FILE.wav "})
    EXPECT_NE(Words.find(Line), std::string::npos) << Line << "\n" << Help;
  EXPECT_EQ(L.Line.Version().rfind("prog ", 0), 0u);
}

// Numbers are plain decimal digits: a sign, a leading space, a suffix or 0x makes the word "not a
// number". A value too long for 64 bits still gets the same answer as one just 8 bytes over the
// heap limit, so it must not wrap round into the valid range.
TEST(Options, BadCommandLinesAreOneClearLineAndChangeNothing) {
  struct Bad {
    Args In;
    const char* Says; // a part of the message
  };
  const Bad Cases[] = {
      {{"--hep", "8"}, "unknown"},
      {{"-t"}, "unknown"},
      {{"-"}, "not an option"},
      {{"--heap"}, "missing"},
      {{"--heap="}, "missing"},
      {{"--ems"}, "missing"},
      {{"--speaker"}, "missing"},
      {{"--ems-pages"}, "missing"},
      {{"--speaker", "--turbo"}, "missing"},
      {{"--heap", "lots"}, "not a number"},
      {{"--heap", "12k"}, "not a number"},
      {{"--heap", "-8"}, "not a number"},
      {{"--heap", "+8"}, "not a number"},
      {{"--ems-pages", "0x10"}, "not a number"},
      {{"--ems-free", " 3"}, "not a number"},
      {{"--heap", "500001"}, "multiple of 8"},
      {{"--heap", "0"}, "multiple of 8"},
      {{"--heap", std::to_string(pc::kHeapMax + 8)}, "A000h"},
      {{"--heap", "99999999999999999999999"}, "A000h"},
      {{"--ems", "5.0"}, "none, 3.2, 4.0"},
      {{"--ems-pages", "0"}, "out of range"},
      {{"--ems-pages", "2049"}, "out of range"},
      {{"--ems-free", "2049"}, "out of range"},
      {{"--ems-pages", "10", "--ems-free", "11"}, "more than"},
      {{"--ems-free", "129"}, "more than"},
      {{"--ems", "none", "--ems-pages", "5"}, "--ems-pages: means nothing with --ems none"},
      {{"--ems-free", "0", "--ems=none"}, "--ems-free: means nothing with --ems none"},
      {{"--ems-software", "--ems", "none"}, "--ems-software: means nothing with --ems none"},
      {{"--ems", "none", "--ems", "3.2", "--ems-pages", "5", "--ems", "none"}, "--ems-pages"},
      {{"--turbo=yes"}, "no value"},
      {{"--ems-software=1"}, "no value"},
      {{"--help=now"}, "no value"},
      {{"--heap=", "8"}, "missing"},
      {{"--heap", "8", "--heap"}, "missing"},
      {{"--heap", "--turbo"}, "missing"},
      {{"--turbo", "words"}, "not an option"},
      {{"run", "--turbo"}, "not an option"},
  };
  for (const Bad& C : Cases) {
    SCOPED_TRACE(::testing::PrintToString(C.In));
    pc::MachineProfile P;
    // 1024 differs from the default 500000, so a parser that resets the profile before failing is
    // caught as well as one that stores a new size.
    P.HeapBytes = 1024;
    std::string Msg;
    ASSERT_EQ(runtime::ParseMachineOptions(C.In, P, Msg), runtime::OptionsResult::Error);
    // Finding a part is enough here.
    EXPECT_NE(Msg.find(C.Says), std::string::npos) << Msg;
    EXPECT_EQ(Msg.find('\n'), std::string::npos) << Msg;
    EXPECT_EQ(P.HeapBytes, 1024u);
    // The line with 10 pages and 11 free fails on the pair, and the 10 must not have been stored
    // by then.
    EXPECT_EQ(P.Ems.TotalPages, 128);
    // Several lines hold a valid --turbo beside the fault, such as "--turbo words", and it must
    // not take effect.
    EXPECT_FALSE(P.Turbo);
  }
}

} // namespace
