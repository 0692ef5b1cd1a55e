// The console's formats, its captured text, and how a failed write ends the
// program.
#include "pc/Console.h"
#include "pc/RealMemory.h"
#include "tests/support/TestPc.h"

#include <cstring>
#include <vector>

#include <climits>
#include <fcntl.h>
#include <unistd.h>

namespace {

using ConsoleTest = testpc::PcTest;

// A string of the PC's memory whose characters run on into a bank that shows
// other memory is written as the two banks show it.
TEST_F(ConsoleTest, AStringInThePcsMemoryIsReadBankByBank) {
  // The string is 11 characters long: four lie at the end of one bank and "street." fills the
  // other seven. The 'x' bytes after it would show up if the reader went past the counted length.
  std::vector<uint8_t> Other(pc::kBankBytes, 'x');
  std::memcpy(Other.data(), "street.", 7);
  const uint32_t Bank = 0x40000;
  // The length byte 0x0B stands at Bank - 5 and "the " fills Bank - 4 to Bank - 1, so the fifth
  // character is the first byte of the next bank.
  std::memcpy(pc::HostAt(Bank - 5),
              "\x0b"
              "the ",
              5);
  pc::RealMemoryShow(Bank, Other.data());
  pc::WriteStr(pc::FarBytes::FromLinear(Bank - 5));
  EXPECT_EQ(pc::ConsoleText(), "the street.");
  pc::ClearConsoleText();
  pc::RealMemoryRestore(Bank);
  pc::WriteStr(pc::FarBytes::FromLinear(Bank - 5));
  // With the bank's own zero bytes showing again, the length byte still asks for 11 characters.
  // The seven zeros therefore count as text and do not end the string.
  EXPECT_EQ(pc::ConsoleText(), std::string("the ") + std::string(7, '\0'));
}

TEST_F(ConsoleTest, WritesEachKindInItsFormat) {
  struct Case {
    void (*Write)();
    // A std::string, because one case expects a single zero character, which a plain C string
    // could not hold.
    std::string Text;
  };
  // WriteReal takes the value, the field width and the number of decimals. 3.14159 with 8 and 3
  // rounds to "3.142", five characters, and gets three spaces in front; 99.96 with one decimal
  // carries over to "100.0".
  const Case Cases[] = {
      {[] { pc::WriteInt(0); }, "0"},
      {[] { pc::WriteInt(42); }, "42"},
      {[] { pc::WriteInt(-7); }, "-7"},
      {[] { pc::WriteInt(INT32_MAX); }, "2147483647"},
      {[] { pc::WriteInt(INT32_MIN); }, "-2147483648"},
      {[] { pc::WriteReal(1.0, 4, 2); }, "1.00"},
      {[] { pc::WriteReal(3.14159, 8, 3); }, "   3.142"},
      {[] { pc::WriteReal(-0.25, 6, 2); }, " -0.25"},
      {[] { pc::WriteReal(12345.678, 2, 1); }, "12345.7"}, // a field too narrow grows
      {[] { pc::WriteReal(99.96, 0, 1); }, "100.0"},
      {[] { pc::WriteReal(7.0, 3, 0); }, "  7"},
      {[] { pc::WriteChar('x'); }, "x"},
      {[] { pc::WriteChar('\0'); }, std::string(1, '\0')},
      {[] { pc::WriteStr("Started anew."); }, "Started anew."},
      {[] { pc::WriteStr(""); }, ""},
      {[] { pc::WriteLn(); }, "\n"},
  };
  for (const Case& C : Cases) {
    pc::ClearConsoleText();
    C.Write();
    EXPECT_EQ(pc::ConsoleText(), C.Text);
  }
}

TEST_F(ConsoleTest, CapturedTextKeepsEveryStatementInOrder) {
  pc::WriteStr("Pages: ");
  pc::WriteInt(128);
  pc::WriteLn();
  pc::WriteChar('[');
  pc::WriteReal(2.5, 5, 1);
  pc::WriteChar(']');
  EXPECT_EQ(pc::ConsoleText(), "Pages: 128\n[  2.5]");
  // The last line counts as a line although no WriteLn has ended it.
  EXPECT_EQ(testpc::ConsoleLines(), (std::vector<std::string>{"Pages: 128", "[  2.5]"}));
  pc::ClearConsoleText();
  EXPECT_EQ(pc::ConsoleText(), "");
}

TEST_F(ConsoleTest, PowerOnForgetsTheCapturedText) {
  pc::WriteStr("old");
  pc::PowerOn(testpc::TestProfile());
  EXPECT_EQ(pc::ConsoleText(), "");
}

// The console on the host's standard output, here redirected into a pipe.
class HostConsoleTest : public testpc::PcTest {
protected:
  void Adjust(pc::MachineProfile& P) override { P.CaptureConsole = false; }

  // Runs Write with standard output on a pipe and returns what came out.
  static std::string Collect(void (*Write)()) {
    // Nothing reads the pipe until Write has returned, so its output must fit in the pipe's buffer
    // or the write would block for good.
    int Fds[2];
    EXPECT_EQ(::pipe(Fds), 0);
    int Saved = ::dup(STDOUT_FILENO);
    ::dup2(Fds[1], STDOUT_FILENO);
    ::close(Fds[1]);
    Write();
    ::dup2(Saved, STDOUT_FILENO);
    ::close(Saved);
    std::string Out;
    char Buf[256];
    ssize_t N;
    // read returns 0 only once no write end is open. That is why Fds[1] was closed after dup2, and
    // why standard output is put back before this loop.
    while ((N = ::read(Fds[0], Buf, sizeof Buf)) > 0)
      Out.append(Buf, size_t(N));
    ::close(Fds[0]);
    return Out;
  }
};

// Collect takes the pipe away as soon as the lambda returns, and nothing here flushes. Text still
// held in a buffer would miss the pipe. "1.00" fills its width of 4 exactly, so it follows "-3"
// without a space.
TEST_F(HostConsoleTest, EachStatementReachesStandardOutputAtOnce) {
  EXPECT_EQ(Collect([] {
              pc::WriteStr("Block ");
              pc::WriteInt(-3);
              pc::WriteReal(1.0, 4, 2);
              pc::WriteLn();
            }),
            "Block -31.00\n");
  EXPECT_EQ(pc::ConsoleText(), "");
}

TEST_F(HostConsoleTest, ClearScreenEmitsNothingIntoAPipe) {
  EXPECT_EQ(Collect([] {
              pc::WriteStr("a");
              pc::ClrScr();
              pc::WriteStr("b");
            }),
            "ab");
}

// A named function and not a lambda, because the expected error messages name the place of the
// failing write.
void WriteAGreeting() {
  pc::WriteStr("hello");
}

using HostConsoleDeathTest = HostConsoleTest;

// EXPECT_EXIT runs its statement in a child process, so the test program keeps its own standard
// output.
TEST_F(HostConsoleDeathTest, AClosedStandardOutputEndsWith103OnStandardError) {
  EXPECT_EXIT(
      {
        ::close(STDOUT_FILENO);
        WriteAGreeting();
      },
      ::testing::ExitedWithCode(103), "Runtime error 103 at WriteAGreeting\\.\n");
}

// With the read end closed, the write fails with EPIPE. ExitedWithCode matches only a normal exit,
// so a child killed by SIGPIPE would fail the test.
TEST_F(HostConsoleDeathTest, APipeWithNoReaderEndsWith101OnStandardError) {
  EXPECT_EXIT(
      {
        int Fds[2];
        if (::pipe(Fds) != 0) std::abort();
        ::close(Fds[0]);
        ::dup2(Fds[1], STDOUT_FILENO);
        WriteAGreeting();
      },
      ::testing::ExitedWithCode(101), "Runtime error 101 at WriteAGreeting\\.\n");
}

TEST_F(HostConsoleDeathTest, AFullDeviceEndsWith101OnStandardError) {
  // This device opens normally but answers every write with "no space left", so the failure comes
  // from the write and not from a bad descriptor.
  int Fd = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(Fd, 0) << "no /dev/full on this host";
  EXPECT_EXIT(
      {
        ::dup2(Fd, STDOUT_FILENO);
        WriteAGreeting();
      },
      ::testing::ExitedWithCode(101), "Runtime error 101 at WriteAGreeting\\.\n");
  ::close(Fd);
}

} // namespace
