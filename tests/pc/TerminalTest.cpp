// What the console and the speaker do only on a terminal: standard output is
// put on a pseudo-terminal here, and what arrives at its other end is read.
#include "pc/Console.h"
#include "pc/Speaker.h"
#include "tests/support/TestPc.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

namespace {

class TerminalTest : public testpc::PcTest {
protected:
  void Adjust(pc::MachineProfile& P) override { P.CaptureConsole = false; }

  void SetUp() override {
    PcTest::SetUp();
    Master = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_TRUE(Master >= 0 && ::grantpt(Master) == 0 && ::unlockpt(Master) == 0)
        << "no pseudo-terminal on this host";
    int Slave = ::open(::ptsname(Master), O_RDWR | O_NOCTTY);
    ASSERT_GE(Slave, 0);
    Saved = ::dup(STDOUT_FILENO);
    ::dup2(Slave, STDOUT_FILENO);
    ::close(Slave);
  }

  void TearDown() override {
    if (Saved >= 0) {
      ::dup2(Saved, STDOUT_FILENO);
      ::close(Saved);
    }
    if (Master >= 0) ::close(Master);
    PcTest::TearDown();
  }

  // Everything that has arrived at the terminal so far.
  std::string Arrived() {
    std::string Out;
    pollfd P{Master, POLLIN, 0};
    while (::poll(&P, 1, 100) > 0 && (P.revents & POLLIN)) {
      char Buf[256];
      ssize_t N = ::read(Master, Buf, sizeof Buf);
      if (N <= 0) break;
      Out.append(Buf, size_t(N));
    }
    return Out;
  }

  int Master = -1;
  int Saved = -1;
};

TEST_F(TerminalTest, ClearScreenSendsTheClearSequence) {
  pc::WriteStr("a");
  pc::ClrScr();
  pc::WriteStr("b");
  EXPECT_EQ(Arrived(), "a\x1b[2J\x1b[Hb");
}

// Standard output is a terminal here too: only the capture keeps the clear
// sequence out of the captured text.
class CapturedTerminalTest : public TerminalTest {
protected:
  void Adjust(pc::MachineProfile& P) override { P.CaptureConsole = true; }
};

TEST_F(CapturedTerminalTest, ClearScreenEmitsNothingWhenCaptured) {
  pc::WriteStr("a");
  pc::ClrScr();
  pc::WriteStr("b");
  EXPECT_EQ(pc::ConsoleText(), "ab");
  EXPECT_EQ(Arrived(), "");
}

TEST_F(TerminalTest, AToneRingsTheBellOnceAndSilenceDoesNot) {
  pc::Sound(220);
  pc::NoSound();
  EXPECT_EQ(Arrived(), "\a");
  EXPECT_EQ(pc::SpeakerLog().size(), 2u);
}

} // namespace
