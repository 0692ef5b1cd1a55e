// Misuse that the manager cannot go on from ends the run with one line on
// standard error that names it, and an abort, as a checked allocator ends:
// a release the free-block table contradicts (where the invariants are
// asserted), and the calls made with the PC off (in every build).
#include "tests/support/TestMain.h"
#include "tests/vmem/FreeTableHelpers.h"

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <string>

namespace {

using namespace freetabletest;

struct MisuseEnd {
  const char* Name;
  std::function<void()> Misuse; // on a manager started with kSmallHeap
  const char* Line;             // the whole of standard error, a regular expression
};

void PrintTo(const MisuseEnd& C, std::ostream* O) {
  *O << C.Name;
}

void Give(VirtualPtr P, uint16_t Size) {
  Depossess(P, Size);
}

// Page 0's remainder is the first block handed out: kRemainderOffset.
const MisuseEnd kChecked[] = {
    {"GivenBackTwice",
     [] {
       VirtualPtr P = Possess(64);
       const VirtualPtr Q = P;
       Depossess(P, 64);
       Give(Q, 64);
     },
     "^VirtMem: Depossess\\(0:4675, 64\\): the block is free already: given back twice, or "
     "never handed out\\.\n$"},
    {"AWrongSizeOverlapsTheFreeRest", [] { Give(Possess(64), 200); },
     "^VirtMem: Depossess\\(0:4675, 200\\): the block overlaps a free block: a wrong size, or "
     "given back twice\\.\n$"},
    {"AWrongSizeRunsPastThePage", [] { Give(Possess(64), PageSize); },
     "^VirtMem: Depossess\\(0:4675, 8192\\): the block does not lie inside one page: a wrong "
     "size\\.\n$"},
    {"NeverHandedOutInAFreePage", [] { Give(MakeVirtualPtr(5, 100), 64); },
     "^VirtMem: Depossess\\(5:100, 64\\): the block is free already: given back twice, or never "
     "handed out\\.\n$"},
    {"APagePastTheHighest", [] { Give(MakeVirtualPtr(kSmallHigh + 1, 0), 64); },
     "^VirtMem: Depossess\\(12:0, 64\\): the page is past the highest page: never handed "
     "out\\.\n$"},
    {"OnTheAllocatorsTable", [] { Give(MakeVirtualPtr(0, 16), 64); },
     "^VirtMem: Depossess\\(0:16, 64\\): the block lies on the allocator's table: never handed "
     "out\\.\n$"},
    {"Nil", [] { Give(Nil, 64); },
     "^VirtMem: Depossess\\(0:0, 64\\): the block is nil: never handed out\\.\n$"},
    {"DepossessAfterDoneVirtual",
     [] {
       const VirtualPtr P = Possess(64);
       DoneVirtual();
       Give(P, 64);
     },
     "^VirtMem: Depossess before InitVirtual or after DoneVirtual\\.\n$"},
    {"PossessAfterDoneVirtual",
     [] {
       DoneVirtual();
       (void)Possess(64);
     },
     "^VirtMem: Possess before InitVirtual or after DoneVirtual\\.\n$"},
    {"DoneVirtualTwice",
     [] {
       DoneVirtual();
       DoneVirtual();
     },
     "^VirtMem: DoneVirtual before InitVirtual or after DoneVirtual\\.\n$"},
};

// The PC's power: checked once per call of these entry points in every build.
const MisuseEnd kPowerOff[] = {
    {"InitVirtualBeforePowerOn",
     [] {
       pc::PowerOff();
       InitVirtual(true);
     },
     "^VirtMem: InitVirtual before pc::PowerOn\\.\n$"},
    {"DoneVirtualAfterPowerOff",
     [] {
       pc::PowerOff();
       DoneVirtual();
     },
     "^VirtMem: DoneVirtual after pc::PowerOff: DoneVirtual comes first\\.\n$"},
    {"PossessAfterPowerOff",
     [] {
       pc::PowerOff();
       (void)Possess(64);
     },
     "^VirtMem: Possess with the PC off: pc::PowerOn and InitVirtual come first\\.\n$"},
};

// The misuse on a started manager, in a child that must die by the abort.
void ExpectEnd(const MisuseEnd& C) {
  EXPECT_EXIT(
      {
        testpc::ScopedPc Pc(pagingtest::ProfileWith(kSmallHeap, 0));
        InitVirtual(true);
        C.Misuse();
        std::exit(0);
      },
      testing::KilledBySignal(SIGABRT), C.Line);
}

class CheckedReleaseDeathTest : public testing::TestWithParam<MisuseEnd> {};

TEST_P(CheckedReleaseDeathTest, EndsWithOneLineThatNamesIt) {
#ifdef NDEBUG
  TAVEMOR_SKIP_BY_DESIGN("the release builds trust every release");
#endif
  ExpectEnd(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Cases, CheckedReleaseDeathTest, testing::ValuesIn(kChecked),
                         [](const auto& Info) { return std::string(Info.param.Name); });

class PowerOffDeathTest : public testing::TestWithParam<MisuseEnd> {};

TEST_P(PowerOffDeathTest, EndsWithOneLineThatNamesTheMissingCall) {
  ExpectEnd(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Cases, PowerOffDeathTest, testing::ValuesIn(kPowerOff),
                         [](const auto& Info) { return std::string(Info.param.Name); });

} // namespace
