// The debug builds' checks of the bank table's invariants (pc/FarPtr.h): each
// case breaks one by hand, and the next use that relies on it must stop at
// the assertion that names it. The release builds compile the checks away.
#include "pc/FarPtr.h"
#include "pc/RealMemory.h"
#include "tests/support/TestMain.h"
#include "tests/support/TestPc.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

namespace {

std::array<uint8_t, pc::kBankBytes> Other;

struct BrokenCase {
  const char* Name;
  void (*Break)();
  void (*Then)();
  const char* Check;
};

const BrokenCase kCases[] = {
    // A word whose two halves lie in two banks that are not one piece.
    {"ObjectAcrossABankShownElsewhere", [] { pc::RealMemoryShow(0x20000, Other.data()); },
     [] { (void)*pc::FarPtr<uint32_t>::FromLinear(0x1FFFE); }, "InOnePiece"},
    // A limit above a bank shown elsewhere would resolve it as flat memory.
    {"FlatLimitAboveABankShownElsewhere", [] { pc::BankBase[3] = Other.data(); },
     [] { pc::RealMemoryRestore(0xE0000); }, "FlatLimitHolds"},
    // A limit below the lowest bank shown elsewhere is not the lowest.
    {"FlatLimitTooLow", [] { pc::FlatLimit = pc::kBankBytes; },
     [] { pc::RealMemoryShow(0xE0000, Other.data()); }, "FlatLimitHolds"},
};

class BankInvariantChecks : public ::testing::TestWithParam<BrokenCase> {};

TEST_P(BankInvariantChecks, StopTheUseThatReliesOnTheBrokenOne) {
#ifdef NDEBUG
  TAVEMOR_SKIP_BY_DESIGN("the release builds compile the checks away");
#endif
  const BrokenCase& C = GetParam();
  testpc::ScopedPc Pc;
  // Broken in the child alone, so that the PC is powered off whole.
  EXPECT_DEATH(
      {
        C.Break();
        C.Then();
      },
      C.Check);
}

INSTANTIATE_TEST_SUITE_P(Cases, BankInvariantChecks, ::testing::ValuesIn(kCases),
                         [](const auto& I) { return std::string(I.param.Name); });

} // namespace
