// The speaker's log on the virtual clock, the delay, and the WAV rendering.
#include "pc/Speaker.h"
#include "pc/Clock.h"
#include "tests/support/TestFiles.h"
#include "tests/support/TestPc.h"

#include <cstring>

namespace {

using SpeakerTest = testpc::PcTest;

using Switches = std::vector<std::pair<uint64_t, uint16_t>>;

// Copies the log into plain pairs of time and frequency, so that a test can compare it as a whole.
Switches Logged() {
  Switches S;
  for (const pc::SpeakerEvent& E : pc::SpeakerLog())
    S.emplace_back(E.AtMs, E.Hz);
  return S;
}

// The alarm and the first-growth tone as the manager sounds them.
void PlayTones() {
  pc::Sound(220);
  pc::Delay(50);
  pc::NoSound();
  pc::Delay(700);
  pc::Sound(660);
  pc::Delay(200);
  pc::NoSound();
  pc::Delay(50);
}

TEST_F(SpeakerTest, EverySwitchIsLoggedAtItsClockTime) {
  EXPECT_EQ(pc::NowMs(), 0u);
  PlayTones();
  // NoSound is logged as 0 Hz. Each time is the sum of the delays before the switch: 50, 50 + 700
  // = 750, 750 + 200 = 950. The last delay of 50 ms brings the clock to 1000.
  EXPECT_EQ(Logged(), (Switches{{0, 220}, {50, 0}, {750, 660}, {950, 0}}));
  EXPECT_EQ(pc::NowMs(), 1000u);
}

TEST_F(SpeakerTest, PowerOnClearsTheLogAndTheClock) {
  PlayTones();
  pc::PowerOn(testpc::TestProfile());
  EXPECT_TRUE(pc::SpeakerLog().empty());
  EXPECT_EQ(pc::NowMs(), 0u);
}

TEST(RealClock, ADelayWaitsAtLeastItsTime) {
  auto P = testpc::TestProfile();
  // With Turbo off the delay really sleeps, and a sleep may overrun, so only lower bounds are
  // checked below.
  P.Turbo = false;
  testpc::ScopedPc Pc(P);
  uint64_t Before = pc::NowMs();
  pc::Delay(30);
  EXPECT_GE(pc::NowMs() - Before, 30u);
  EXPECT_GE(pc::SleptNanos(), 30'000'000u) << "the wait is counted as slept";
}

TEST_F(SpeakerTest, TheVirtualClockSleepsNothing) {
  PlayTones();
  EXPECT_EQ(pc::SleptNanos(), 0u);
}

// memcpy reads from any offset without an alignment requirement, but in the host's byte order. WAV
// fields are little-endian, so the host must be too.
uint32_t Le32(const std::vector<uint8_t>& B, size_t At) {
  uint32_t V;
  std::memcpy(&V, &B[At], 4);
  return V;
}

uint16_t Le16(const std::vector<uint8_t>& B, size_t At) {
  uint16_t V;
  std::memcpy(&V, &B[At], 2);
  return V;
}

class WavTest : public testpc::PcTest {
protected:
  void Adjust(pc::MachineProfile& P) override { P.SpeakerWav = "tones.wav"; }

  static constexpr uint32_t kRate = 22050;

  std::vector<int16_t> Samples;

  // Powers off, which renders the file, and reads its samples.
  void Render() {
    pc::PowerOff();
    Bytes = testfiles::ReadBytes("tones.wav");
    // The header takes 44 bytes; with a shorter file the unsigned subtraction below would wrap
    // round to a huge size.
    ASSERT_GE(Bytes.size(), 44u);
    Samples.resize((Bytes.size() - 44) / 2);
    std::memcpy(Samples.data(), Bytes.data() + 44, Samples.size() * 2);
  }

  // Sign changes among the samples of [FromMs, ToMs).
  int Crossings(uint32_t FromMs, uint32_t ToMs) const {
    int N = 0;
    for (size_t I = FromMs * kRate / 1000 + 1; I < ToMs * kRate / 1000; ++I)
      if ((Samples[I - 1] < 0) != (Samples[I] < 0)) ++N;
    return N;
  }

  bool Silent(uint32_t FromMs, uint32_t ToMs) const {
    for (size_t I = FromMs * kRate / 1000; I < ToMs * kRate / 1000; ++I)
      if (Samples[I] != 0) return false;
    return true;
  }

  std::vector<uint8_t> Bytes;
};

TEST_F(WavTest, TheHeaderDescribesMono16BitPcmOfTheWholeRun) {
  PlayTones();
  Render();
  EXPECT_EQ(std::string(Bytes.begin(), Bytes.begin() + 4), "RIFF");
  // The RIFF size leaves out the first 8 bytes of the file: one second gives 44 + 44100 = 44144
  // bytes, so 44136 is stored here.
  EXPECT_EQ(Le32(Bytes, 4), Bytes.size() - 8);
  EXPECT_EQ(std::string(Bytes.begin() + 8, Bytes.begin() + 16), "WAVEfmt ");
  EXPECT_EQ(Le32(Bytes, 16), 16u);
  EXPECT_EQ(Le16(Bytes, 20), 1); // PCM
  EXPECT_EQ(Le16(Bytes, 22), 1); // mono
  EXPECT_EQ(Le32(Bytes, 24), kRate);
  EXPECT_EQ(Le32(Bytes, 28), kRate * 2);
  EXPECT_EQ(Le16(Bytes, 32), 2);
  EXPECT_EQ(Le16(Bytes, 34), 16);
  EXPECT_EQ(std::string(Bytes.begin() + 36, Bytes.begin() + 40), "data");
  EXPECT_EQ(Le32(Bytes, 40), Bytes.size() - 44);
  EXPECT_EQ(Samples.size(), size_t(kRate)); // one second of clock
}

TEST_F(WavTest, TonesSoundAtTheirFrequenciesAndSilencesAreSilent) {
  PlayTones();
  Render();
  // A square wave of f Hz changes sign 2f times a second.
  EXPECT_NEAR(Crossings(0, 50), 2 * 220 * 50 / 1000.0, 1);
  // 50 ms falls at sample 1102.5, so the check starts 1 ms later, clear of the sample on the edge.
  EXPECT_TRUE(Silent(51, 750));
  EXPECT_NEAR(Crossings(750, 950), 2 * 660 * 200 / 1000.0, 1);
  EXPECT_TRUE(Silent(951, 1000));
}

TEST_F(WavTest, ANewFrequencyWithoutASilenceTakesOverAtOnce) {
  pc::Sound(440);
  pc::Delay(100);
  pc::Sound(1000);
  pc::Delay(100);
  Render();
  // 2 * 440 * 0.1 s gives 88 changes, and 2 * 1000 * 0.1 s gives 200.
  EXPECT_NEAR(Crossings(0, 100), 88, 1);
  EXPECT_NEAR(Crossings(100, 200), 200, 1);
}

TEST_F(WavTest, ARunWithoutTonesIsAllSilence) {
  pc::Delay(20);
  Render();
  EXPECT_EQ(Samples.size(), size_t(20 * kRate / 1000));
  EXPECT_TRUE(Silent(0, 20));
}

TEST(WavFailure, AFileThatCannotBeWrittenIsOneLineOnStandardError) {
  auto P = testpc::TestProfile();
  P.SpeakerWav = "missing/tones.wav";
  testpc::ScopedPc Pc(P);
  pc::Sound(220);
  pc::Delay(10);
  ::testing::internal::CaptureStderr();
  // The file is written at power-off, so the capture of standard error has to start before this
  // call. The failed write must not keep the PC from powering off.
  pc::PowerOff();
  std::string Err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(Err.find("missing/tones.wav"), std::string::npos) << Err;
  EXPECT_EQ(std::count(Err.begin(), Err.end(), '\n'), 1) << Err;
  EXPECT_FALSE(pc::PoweredOn());
}

} // namespace
