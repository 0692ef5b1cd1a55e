// The machine options: what each sets, what is left to the program, and every
// kind of bad command line.
#include "platform/Options.h"
#include "platform/MemoryMap.h"

#include <gtest/gtest.h>

namespace {

using Args = std::vector<std::string>;

TEST(Options, NoOptionGivesTheDefaultPc) {
  pc::MachineProfile P;
  Args Rest;
  std::string Msg;
  // The profile starts with its default values and no option changes them, so the checks below pin
  // those defaults.
  ASSERT_EQ(pc::ParseMachineOptions({}, P, Rest, Msg), pc::OptionsResult::Run);
  EXPECT_EQ(P.HeapBytes, 500000u);
  EXPECT_TRUE(P.Ems.Installed);
  EXPECT_EQ(P.Ems.Version, 0x40);
  EXPECT_EQ(P.Ems.TotalPages, 128);
  EXPECT_EQ(P.Ems.FreePages, 96);
  EXPECT_EQ(P.Ems.FrameSeg, 0xE000);
  EXPECT_FALSE(P.Ems.Software);
  EXPECT_FALSE(P.Turbo);
  EXPECT_TRUE(P.SpeakerWav.empty());
  EXPECT_TRUE(Rest.empty());
}

struct Good {
  Args In;
  // A plain function pointer, so the lambdas in the table cannot capture and see only the parsed
  // profile.
  void (*Check)(const pc::MachineProfile&);
};

TEST(Options, GoodOptionsSetTheProfile) {
  // Both spellings, a separate word and an equals sign, are covered. Only the first equals sign
  // splits an option from its value, so a file name may contain another.
  const Good Cases[] = {
      {{"--heap", "8"}, [](const pc::MachineProfile& P) { EXPECT_EQ(P.HeapBytes, 8u); }},
      {{"--heap=" + std::to_string(pc::kHeapMax)},
       [](const pc::MachineProfile& P) { EXPECT_EQ(P.HeapBytes, pc::kHeapMax); }},
      {{"--ems", "none"}, [](const pc::MachineProfile& P) { EXPECT_FALSE(P.Ems.Installed); }},
      {{"--ems=3.2"},
       [](const pc::MachineProfile& P) {
         EXPECT_TRUE(P.Ems.Installed);
         EXPECT_EQ(P.Ems.Version, 0x32);
       }},
      {{"--ems", "none", "--ems", "4.0"},
       [](const pc::MachineProfile& P) {
         // The later --ems wins and puts the board back after none.
         EXPECT_TRUE(P.Ems.Installed);
         EXPECT_EQ(P.Ems.Version, 0x40);
       }},
      {{"--ems-pages", "2048"},
       [](const pc::MachineProfile& P) {
         EXPECT_EQ(P.Ems.TotalPages, 2048);
         EXPECT_EQ(P.Ems.FreePages, 2048); // alone: all are free
       }},
      {{"--ems-pages=10", "--ems-free=0"},
       [](const pc::MachineProfile& P) {
         EXPECT_EQ(P.Ems.TotalPages, 10);
         EXPECT_EQ(P.Ems.FreePages, 0);
       }},
      {{"--ems-free", "3", "--ems-pages", "4"},
       [](const pc::MachineProfile& P) {
         // The free count comes before the total here, so the two can be compared only after the
         // whole line has been read.
         EXPECT_EQ(P.Ems.TotalPages, 4);
         EXPECT_EQ(P.Ems.FreePages, 3);
       }},
      {{"--ems-free", "128"},
       [](const pc::MachineProfile& P) {
         // Equal to the default total of 128, the highest free count allowed when --ems-pages is
         // not given.
         EXPECT_EQ(P.Ems.TotalPages, 128);
         EXPECT_EQ(P.Ems.FreePages, 128);
       }},
      {{"--ems-software"}, [](const pc::MachineProfile& P) { EXPECT_TRUE(P.Ems.Software); }},
      {{"--turbo"}, [](const pc::MachineProfile& P) { EXPECT_TRUE(P.Turbo); }},
      {{"--speaker", "run.wav"},
       [](const pc::MachineProfile& P) { EXPECT_EQ(P.SpeakerWav, "run.wav"); }},
      {{"--speaker=a=b.wav"},
       [](const pc::MachineProfile& P) { EXPECT_EQ(P.SpeakerWav, "a=b.wav"); }},
  };
  for (const Good& C : Cases) {
    SCOPED_TRACE(::testing::PrintToString(C.In));
    // A new profile for each case keeps one option's effect out of the next.
    pc::MachineProfile P;
    Args Rest;
    std::string Msg;
    ASSERT_EQ(pc::ParseMachineOptions(C.In, P, Rest, Msg), pc::OptionsResult::Run) << Msg;
    C.Check(P);
    EXPECT_TRUE(Rest.empty());
  }
}

TEST(Options, WordsThatAreNotOptionsAreLeftInOrder) {
  pc::MachineProfile P;
  Args Rest;
  std::string Msg;
  ASSERT_EQ(
      pc::ParseMachineOptions({"one", "--turbo", "two", "--heap", "800", "three"}, P, Rest, Msg),
      pc::OptionsResult::Run);
  // The 800 is missing because --heap took it as its value, although the word itself does not look
  // like an option.
  EXPECT_EQ(Rest, (Args{"one", "two", "three"}));
  EXPECT_TRUE(P.Turbo);
  EXPECT_EQ(P.HeapBytes, 800u);
}

TEST(Options, HelpIsAskedFor) {
  pc::MachineProfile P;
  Args Rest;
  std::string Msg;
  // Help is reported even though a valid option comes before it.
  EXPECT_EQ(pc::ParseMachineOptions({"--turbo", "--help"}, P, Rest, Msg), pc::OptionsResult::Help);
  std::string Help = pc::MachineOptionsHelp();
  // The space after --ems matters: without it, the text of --ems-pages would satisfy the search.
  for (const char* Opt : {"--heap", "--ems ", "--ems-pages", "--ems-free", "--ems-software",
                          "--turbo", "--speaker", "--help"})
    EXPECT_NE(Help.find(Opt), std::string::npos) << Opt;
}

TEST(Options, BadCommandLinesAreOneClearLineAndChangeNothing) {
  struct Bad {
    Args In;
    const char* Says; // a part of the message
  };
  // A following word that begins with two dashes does not serve as a value, so --speaker --turbo
  // lacks one, while -8 is taken as a value and then refused as a number. A digit string too long
  // for an integer gets the same answer as a heap that is too large. The pair 10 and 11 breaks the
  // rule between total and free pages, and 129 breaks it against the default total of 128.
  const Bad Cases[] = {
      {{"--hep", "8"}, "unknown"},
      {{"-t"}, "unknown"},
      {{"-"}, "unknown"},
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
      {{"--turbo=yes"}, "no value"},
      {{"--ems-software=1"}, "no value"},
  };
  for (const Bad& C : Cases) {
    SCOPED_TRACE(::testing::PrintToString(C.In));
    pc::MachineProfile P;
    // Differs from the default of 500000, so the test also notices a profile that was reset to its
    // defaults instead of left alone.
    P.HeapBytes = 1024;
    Args Rest = {"kept"};
    std::string Msg;
    ASSERT_EQ(pc::ParseMachineOptions(C.In, P, Rest, Msg), pc::OptionsResult::Error);
    EXPECT_NE(Msg.find(C.Says), std::string::npos) << Msg;
    EXPECT_EQ(Msg.find('\n'), std::string::npos) << Msg;
    EXPECT_EQ(P.HeapBytes, 1024u);
    // Some cases hold a valid page count followed by a bad option, so the total still being 128
    // shows that nothing is stored until the whole line has passed.
    EXPECT_EQ(P.Ems.TotalPages, 128);
    EXPECT_FALSE(P.Turbo);
  }
}

} // namespace
