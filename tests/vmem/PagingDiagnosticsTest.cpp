// The order of line, tone and pause of every diagnostic. On a terminal each
// tone rings the bell in the console's own stream, so a console on a
// pseudo-terminal shows where the tone falls against the text.
#include "tests/vmem/PagingHelpers.h"

#include "vmem/TestSeam.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>

namespace {

using namespace pagingtest;

// A raw pseudo-terminal that standard output can be sent to; the PC's console
// is not captured, so it writes there.
class TerminalConsole {
public:
  TerminalConsole() {
    Master_ = posix_openpt(O_RDWR | O_NOCTTY);
    if (Master_ < 0 || grantpt(Master_) != 0 || unlockpt(Master_) != 0) return;
    Slave_ = open(ptsname(Master_), O_RDWR | O_NOCTTY);
    if (Slave_ < 0) return;
    termios T;
    tcgetattr(Slave_, &T);
    cfmakeraw(&T);
    tcsetattr(Slave_, TCSANOW, &T);
  }
  ~TerminalConsole() {
    Detach();
    if (Slave_ >= 0) close(Slave_);
    if (Master_ >= 0) close(Master_);
  }
  bool Ready() const { return Slave_ >= 0; }
  // Standard output goes to the terminal until Detach.
  void Attach() {
    fflush(stdout);
    SavedOut_ = dup(STDOUT_FILENO);
    dup2(Slave_, STDOUT_FILENO);
  }
  void Detach() {
    if (SavedOut_ < 0) return;
    dup2(SavedOut_, STDOUT_FILENO);
    close(SavedOut_);
    SavedOut_ = -1;
  }
  // Everything written so far (the terminal hands it on with a short delay).
  std::string Take() {
    std::string S;
    pollfd P{Master_, POLLIN, 0};
    char Buf[4096];
    while (poll(&P, 1, 50) > 0 && (P.revents & POLLIN)) {
      const ssize_t N = read(Master_, Buf, sizeof Buf);
      if (N <= 0) break;
      S.append(Buf, size_t(N));
    }
    return S;
  }

private:
  int Master_ = -1, Slave_ = -1, SavedOut_ = -1;
};

class PagingDiagnostics : public ::testing::Test {
protected:
  void SetUp() override {
    pc::MachineProfile P = ProfileWith(500000, 0);
    P.CaptureConsole = false;
    Term_ = std::make_unique<TerminalConsole>();
    ASSERT_TRUE(Term_->Ready()) << "no pseudo-terminal on this host";
    Pc_ = std::make_unique<testpc::ScopedPc>(P);
  }
  void TearDown() override {
    Pc_.reset();
    Term_.reset();
  }
  // What Op shows on the terminal, and the time it takes.
  template <typename F> std::pair<std::string, uint64_t> Run(F Op) {
    Term_->Take();
    const uint64_t From = pc::NowMs();
    Term_->Attach();
    Op();
    Term_->Detach();
    const uint64_t Ms = pc::NowMs() - From;
    return {Term_->Take(), Ms};
  }
  std::unique_ptr<TerminalConsole> Term_;
  std::unique_ptr<testpc::ScopedPc> Pc_;
};

struct OrderCase {
  const Diagnostic* D;
  std::string Shown; // \a marks the tone
  uint64_t Ms;
};

TEST_F(PagingDiagnostics, EveryMessageHasItsOrderOfLineTonePause) {
  const OrderCase Cases[] = {
      {&Diag::StaticOverflow, "\aStatic memory overflow.  Data will be contorted.\n", 3050},
      {&Diag::ConvOverflow, "\aConventional static memory overflow.  Data will be contorted.\n",
       3050},
      {&Diag::UnStayingNull, "\aUnStaying Null.\n", 3050},
      {&Diag::UnStayingEms, "\aUnstaying an expanded memory page.\n", 3050},
      {&Diag::FailedMapping, "Failed mapping.\n\a", 3050},
      {&Diag::TooLargeBlock, "Depossessing too large a block.\n\a", 3050},
      {&Diag::BadAllocation, "\aBad allocation.\n", 50},
      {&Diag::HighPageWrong, "\aHighPage or loop is wrong.\n", 50},
      {&Diag::NotWhereAssumed, "\aVirtual block not where assumed to be.\n", 50},
      {&Diag::WrongDeepList, "\aWrong deep free list setup.\n", 50},
      {&Diag::TooBig, "\aObject is too big to create in a memory page.\n", 50},
      {&Diag::CannotHelp, "\aI'm sorry, but I really can't help you.\n", 50},
      {&Diag::CannotFreeEms, "Cannot deallocate EMS used.\n", 0},
  };
  for (const OrderCase& C : Cases) {
    const auto [Shown, Ms] = Run([&] { Report(*C.D); });
    EXPECT_EQ(Shown, C.Shown);
    EXPECT_EQ(Ms, C.Ms) << C.Shown;
  }
  const auto Count = Run([] { Report(Diag::StayCountIs, -1, "."); });
  EXPECT_EQ(Count.first, "\aStay Count is -1.\n");
  EXPECT_EQ(Count.second, 3050u);
  const auto Conv = Run([] { Report(Diag::ConvStayCountIs, 2, "."); });
  EXPECT_EQ(Conv.first, "\aConventional Stay Count is 2.\n");
  const auto Pg = Run([] { Report(Diag::NotStayed, 65535, ""); });
  EXPECT_EQ(Pg.first, "\aUnstaying that which is not stayed. Pg65535\n");
  const auto Sheets = Run([] { ReportCountFirst(Diag::SheetsRemain, 2); });
  EXPECT_EQ(Sheets.first, "\a2 static sheets remain.\n");
  EXPECT_EQ(Sheets.second, 3050u);
  const auto Nil = Run([] { ReportWithLine(Diag::StayedPageNil, 60); });
  EXPECT_EQ(Nil.first, "Table entry of Stayed page is nil.\n60\n\a");
  EXPECT_EQ(Nil.second, 3050u);
}

// The operations' own reports, seen the same way.
TEST_F(PagingDiagnostics, OperationsReportInTheirOrder) {
  Run([] { InitVirtual(true); });
  EXPECT_EQ(Run([] { UnStay(Nil); }).first, "\aUnStaying Null.\n");
  const uint16_t P = AddSwappedPage();
  EXPECT_EQ(Run([&] { UnStay(MakeVirtualPtr(P, 0)); }).first,
            "Table entry of Stayed page is nil.\n60\n\a");
  EXPECT_EQ(Run([] { UnStay(MakeVirtualPtr(9, 0)); }).first,
            "\aUnstaying that which is not stayed. Pg9\n");
  Deref(4, 0, amStay);
  Deref(4, 0, amStay);
  // Page 9's excess UnStay left -1 against page 4's two stays.
  EXPECT_EQ(Run([] { DoneVirtual(); }).first, "\a1 static sheets remain.\n");
}

// Page 0 holds the allocator's table under a stay of the manager's own: a
// caller's UnStay that would undo it is reported like any excess UnStay and
// changes nothing, while the caller's own stays of page 0 come off as usual.
TEST_F(PagingDiagnostics, AnUnStayOfTheTablesStayIsReportedAndChangesNothing) {
  Run([] { InitVirtual(true); });
  const PageFrame* Page0 = Slots[0].Frame.Host();
  const auto Excess = Run([] { UnStay(MakeVirtualPtr(0, 100)); });
  EXPECT_EQ(Excess.first, "\aUnstaying that which is not stayed. Pg0\n");
  EXPECT_EQ(Excess.second, 3050u);
  EXPECT_EQ(Slots[0].Frame.Host(), Page0);
  EXPECT_EQ(+Page0->StayCount, 1);
  EXPECT_EQ(int32_t(Page0->LastUse), StayedStamp);

  Deref(0, 200, amStay);
  EXPECT_EQ(Run([] { UnStay(MakeVirtualPtr(0, 200)); }).first, "");
  EXPECT_EQ(+Page0->StayCount, 1);
  EXPECT_EQ(int32_t(Page0->LastUse), StayedStamp);
  EXPECT_EQ(Run([] { UnStay(MakeVirtualPtr(0, 200)); }).first,
            "\aUnstaying that which is not stayed. Pg0\n");
  EXPECT_EQ(+Page0->StayCount, 1);

  // The table still lives in page 0: allocation works, and shut-down undoes
  // the table's stay with nothing left over.
  EXPECT_NE(Possess(264), Nil);
  EXPECT_EQ(Run([] { DoneVirtual(); }).first, "");
}

} // namespace
