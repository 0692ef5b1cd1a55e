// The debug builds' checks of the manager's invariants: each case breaks one
// invariant by hand, and the next operation that relies on it must stop at
// the assertion that names it. The release builds compile the checks away.
#include "tests/support/TestMain.h"
#include "tests/vmem/PagingHelpers.h"
#include "vmem/TestSeam.h"

#include <gtest/gtest.h>

namespace {

using namespace pagingtest;

struct BrokenCase {
  const char* Name;
  uint16_t EmsPages; // 0: no board
  void (*Break)();   // breaks one invariant
  void (*Then)();    // an operation that relies on it
  const char* Check; // the assertion that stops it
};

// Every unstayed frame but page Page's is used later than it; the stamps set
// by hand reach the victim index's copies.
void MakeVictim(uint16_t Page) {
  for (pc::FarPtr<PageFrame> F = Frames; !F.IsNil(); F = F->Next)
    if (!IsStayed(*F)) F->LastUse = 1000;
  FrameOf(Page)->LastUse = 0;
  CopyStamps();
}

// The page of the first frame in expanded memory.
uint16_t FirstEmsPage() {
  for (pc::FarPtr<PageFrame> F = Frames; !F.IsNil(); F = F->Next)
    if (!IsConventional(*F)) return uint16_t(F->PageNo);
  return 0;
}

const BrokenCase kCases[] = {
    {"PageBufNotZero", 0, [] { PageBuf[100] = 1; }, [] { Grow(); }, "PageBufIsClear"},
    {"VictimNotItsSlotsFrame", 0,
     [] {
       MakeVictim(5);
       Slots[5].Frame = Slots[6].Frame;
     },
     [] { Grow(); }, "Old.Frame == VPtr"},
    {"TableUnpinned", 0, [] { FrameOf(0)->LastUse = 0; }, [] { (void)Possess(16); },
     "TableIsPinned"},
    {"TableMoved", 0, [] { Table = (Table.As<uint8_t>() + 8).As<FreeTable>(); },
     [] {
       VirtualPtr P = MakeVirtualPtr(1, 0);
       Depossess(P, 16);
     },
     "TableIsPinned"},
    {"StayedInExpandedMemory", 4,
     [] {
       PageFrame* F = FrameOf(FirstEmsPage());
       F->LastUse = StayedStamp;
       F->StayCount = 0;
     },
     [] { (void)Deref(FirstEmsPage(), 0, amRead); }, "StayHolds"},
    {"ConventionalFrameExchanged", 4, [] {}, [] { MakeConventional(Slots[5].Frame); },
     "!IsConventional"},
};

class InvariantChecks : public ::testing::TestWithParam<BrokenCase> {};

TEST_P(InvariantChecks, StopTheOperationThatReliesOnTheBrokenOne) {
#ifdef NDEBUG
  TAVEMOR_SKIP_BY_DESIGN("the release builds compile the checks away");
#endif
  const BrokenCase& C = GetParam();
  testpc::ScopedPc Pc(ProfileWith(120000, C.EmsPages));
  InitVirtual(C.EmsPages == 0);
  ASSERT_TRUE(C.EmsPages == 0 || !IsConventional(*FrameOf(FirstEmsPage())));
  // Broken in the child alone, so that the PC is powered off whole.
  EXPECT_DEATH(
      {
        C.Break();
        C.Then();
      },
      C.Check);
}

INSTANTIATE_TEST_SUITE_P(Cases, InvariantChecks, ::testing::ValuesIn(kCases),
                         [](const auto& I) { return std::string(I.param.Name); });

} // namespace
