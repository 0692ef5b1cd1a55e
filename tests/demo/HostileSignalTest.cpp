// The end signals and the outputs as a hostile user meets them: every signal
// whose default ends the process, each at the points of the start-up where
// one step is done and the next is not (stopped there by SignalPoint, not
// by chance), outputs that another run holds as its work files, old outputs
// longer than the new, and a speaker's reader that stops reading. Judged as
// the hostile-use table judges its cases.
#include "tests/demo/HostileUse.h"
#include "tests/support/ProgramRun.h"
#include "tests/support/TestFiles.h"
#include "tests/support/TraceCheck.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <thread>

namespace {

namespace fs = std::filesystem;
using namespace hostile;
using testrun::ProgramRun;
using testrun::Stdout;

// Every signal whose default action ends the process, and is not a fault.
constexpr int kEndSignals[] = {SIGINT,  SIGTERM,   SIGHUP,  SIGQUIT, SIGUSR1, SIGUSR2,
                               SIGXCPU, SIGVTALRM, SIGPROF, SIGPWR,  SIGALRM};

std::string SignalName(int Sig) {
  const char* Abbrev = ::sigabbrev_np(Sig);
  return Abbrev ? Abbrev : std::to_string(Sig);
}

// A WAV file of no sound: its header alone.
const Left kSilentWav{"s.wav", 44, "", false, false, true};
const Left kWholeTrace{"t.json", kAny, "", true};
// Longer than any output of the runs below.
const std::string kLongOld(400'000, 'x');

std::vector<HostileCase> Cases() {
  std::vector<HostileCase> All = {
      // The PC is on from the moment its clock has a start: a signal at once
      // renders no sound, not the host's uptime (held to a megabyte here).
      HostileCase{"SignalAsThePcIsMarkedOnRendersNoSound",
                  VMTEST_PATH,
                  {"--turbo", "--speaker", "s.wav"},
                  Stdout::Captured,
                  {},
                  128 + SIGTERM,
                  "",
                  "",
                  {kSilentWav},
                  {},
                  {.SignalAt = "powered-on:" + std::to_string(SIGTERM), .FileLimit = 1 << 20}},
      // Made and not yet started: the signal waits until both are started.
      HostileCase{"SignalBetweenMakingTheOutputsAndStartingThem",
                  VMTEST_PATH,
                  {"--turbo", "--trace", "t.json", "--speaker", "s.wav"},
                  Stdout::Captured,
                  {},
                  128 + SIGTERM,
                  "",
                  "",
                  {kWholeTrace, kSilentWav},
                  {},
                  {.SignalAt = "outputs-made:" + std::to_string(SIGTERM)}},
      // Another run's work files, locked as it locks them: refused before
      // anything is written.
      HostileCase{"TraceIsAWorkFileThatAnotherRunHolds",
                  VMTEST_PATH,
                  {"--turbo", "--trace", "../VIRTUAL.MEM"},
                  Stdout::Captured,
                  {{"../VIRTUAL.MEM", "another run's pages", 0, true}},
                  2,
                  "vmtest: --trace: \"../VIRTUAL.MEM\" is locked by another process, as a run "
                  "locks its work files\n",
                  "",
                  {},
                  {{"VIRTUAL.MEM", kAny, "another run's pages"}}},
      HostileCase{"SpeakerIsAWorkFileThatAnotherRunHolds",
                  VMSTRESS_PATH,
                  {"--turbo", "--trace", "t.json", "--speaker", "../PAGETAB.MEM"},
                  Stdout::Captured,
                  {{"../PAGETAB.MEM", "another run's slots", 0, true}},
                  2,
                  "vmstress: --speaker: \"../PAGETAB.MEM\" is locked by another process, as a "
                  "run locks its work files\n",
                  "",
                  {},
                  {{"PAGETAB.MEM", kAny, "another run's slots"}}},
      // An old output longer than the new one keeps no tail.
      HostileCase{"ALongerOldTraceIsCutToTheNew",
                  VMTEST_PATH,
                  {"--turbo", kNoEms, "--trace", "t.json"},
                  Stdout::Captured,
                  {{"t.json", kLongOld}},
                  0,
                  "",
                  "",
                  {kWholeTrace, kSwap60, kSlots}},
      HostileCase{"ALongerOldWavIsCutToTheNew",
                  VMTEST_PATH,
                  {"--turbo", kNoEms, "--speaker", "s.wav"},
                  Stdout::Captured,
                  {{"s.wav", kLongOld}},
                  0,
                  "",
                  "",
                  {{"s.wav", kAny, "", false, false, true}, kSwap60, kSlots}},
      // SIGALRM is an end signal with no trace to tick for.
      HostileCase{"AlarmWithOnlyTheSpeaker",
                  VMSTRESS_PATH,
                  {"--turbo", "--speaker", "s.wav"},
                  Stdout::Captured,
                  {},
                  128 + SIGALRM,
                  "",
                  "",
                  {kSilentWav},
                  {},
                  {.SignalAt = "powered-on:" + std::to_string(SIGALRM), .FileLimit = 1 << 20}},
  };
  // Every end signal as the PC comes on: a whole trace, a valid WAV file,
  // and the signal's own end.
  static std::vector<std::string> Names;
  Names.reserve(std::size(kEndSignals));
  for (const int Sig : kEndSignals) {
    Names.push_back("EndSignalAtPowerOn" + SignalName(Sig));
    All.push_back(
        HostileCase{Names.back().c_str(),
                    VMSTRESS_PATH,
                    {"--turbo", "--trace", "t.json", "--speaker", "s.wav"},
                    Stdout::Captured,
                    {},
                    128 + Sig,
                    "",
                    "",
                    {kWholeTrace, kSilentWav},
                    {},
                    {.SignalAt = "powered-on:" + std::to_string(Sig), .FileLimit = 1 << 20}});
  }
  return All;
}

class HostileSignal : public testing::TestWithParam<HostileCase> {};

TEST_P(HostileSignal, EndsAsItShouldAndLeavesWhatItShould) {
  ExpectHostileCase(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Cases, HostileSignal, testing::ValuesIn(Cases()),
                         [](const testing::TestParamInfo<HostileCase>& I) {
                           return std::string(I.param.Name);
                         });

// Waits until the real-time run traced into Trace has rung the first
// growth's tone: its instant comes after the tone.
bool Grown(const fs::path& Trace) {
  const auto Until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < Until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (tracejson::MentionsEvent(testfiles::ReadText(Trace), "growth")) return true;
  }
  return false;
}

// The real-time run of vmstress with both outputs.
const std::vector<std::string> kSpokenRun = {"--ems",   "none",   "--records", "12000",
                                             "--trace", "t.json", "--speaker", "s.wav"};

class EndSignalMidRun : public testing::TestWithParam<int> {};

// After the first growth's tone: the WAV file holds the tones so far, its
// header's sizes those of the file, the trace is whole, and the run ends
// by the signal, within a second.
TEST_P(EndSignalMidRun, LeavesAWholeTraceAndAValidWavOfTheTonesSoFar) {
  const int Sig = GetParam();
  const fs::path Folder = testrun::MakeFolder();
  testrun::RunSetup S;
  S.Args = kSpokenRun;
  S.Folder = Folder.string();
  testrun::Started P = testrun::Start(VMSTRESS_PATH, S);
  ASSERT_TRUE(Grown(Folder / "t.json"));
  ::kill(P.Pid, Sig);
  const ProgramRun R = testrun::Wait(P, 1000);
  EXPECT_FALSE(R.Killed);
  EXPECT_EQ(R.Signal, Sig);
  EXPECT_EQ(R.Err, "");
  const std::string W = testfiles::ReadText(Folder / "s.wav");
  const WavSizes Sizes = SizesOf(W);
  ASSERT_TRUE(Sizes.Riff) << W.size() << " bytes";
  EXPECT_EQ(Sizes.RiffSize, W.size() - 8);
  EXPECT_EQ(Sizes.DataSize, W.size() - 44);
  size_t Tone = 0;
  for (size_t I = 44; I + 1 < W.size(); I += 2)
    Tone += W[I] != 0 || W[I + 1] != 0;
  // The growth's tone is 700 ms of 660 Hz, at 22050 samples a second.
  EXPECT_GE(Tone, 700u * 22050 / 1000);
  EXPECT_LT(Tone, 22050u);
  ExpectTraceJson(testfiles::ReadText(Folder / "t.json"));
  std::error_code Ec;
  fs::remove_all(Folder, Ec);
}

INSTANTIATE_TEST_SUITE_P(Signals, EndSignalMidRun, testing::ValuesIn(kEndSignals),
                         [](const testing::TestParamInfo<int>& I) { return SignalName(I.param); });

// The speaker's file a FIFO whose reader has stopped: the signal ends the
// run within a second, whether it comes while power-off renders the sound
// (the pipe full) or during the run, when its own last action renders it
// into a pipe of one page.
TEST(SpeakerReaderStopped, TheSignalEndsTheRunWithinASecondAtPowerOff) {
  const fs::path Folder = testrun::MakeFolder();
  HeldReader Reader(Folder / "s.wav");
  testrun::RunSetup S;
  S.Args = {"--turbo", kNoEms, "--speaker", "s.wav"};
  S.Folder = Folder.string();
  testrun::Started P = testrun::Start(VMTEST_PATH, S);
  const auto Until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!Reader.Full() && std::chrono::steady_clock::now() < Until)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_TRUE(Reader.Full()) << "the sound never filled its pipe";
  ::kill(P.Pid, SIGTERM);
  const ProgramRun R = testrun::Wait(P, 1000);
  EXPECT_FALSE(R.Killed) << "still running a second after the signal";
  EXPECT_EQ(R.Signal, SIGTERM);
  EXPECT_EQ(Reader.Now().compare(0, 4, "RIFF"), 0);
  std::error_code Ec;
  fs::remove_all(Folder, Ec);
}

TEST(SpeakerReaderStopped, TheSignalEndsTheRunWithinASecondMidRun) {
  const fs::path Folder = testrun::MakeFolder();
  HeldReader Reader(Folder / "s.wav", 4096);
  testrun::RunSetup S;
  S.Args = kSpokenRun;
  S.Folder = Folder.string();
  testrun::Started P = testrun::Start(VMSTRESS_PATH, S);
  ASSERT_TRUE(Grown(Folder / "t.json"));
  ::kill(P.Pid, SIGTERM);
  const ProgramRun R = testrun::Wait(P, 1000);
  EXPECT_FALSE(R.Killed) << "still running a second after the signal";
  EXPECT_EQ(R.Signal, SIGTERM);
  EXPECT_EQ(Reader.Now().compare(0, 4, "RIFF"), 0);
  ExpectTraceJson(testfiles::ReadText(Folder / "t.json"));
  std::error_code Ec;
  fs::remove_all(Folder, Ec);
}

} // namespace
