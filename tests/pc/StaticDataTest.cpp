// The program data area: aligned, zeroed, disjoint, and bounded.
#include "pc/StaticData.h"
#include "pc/MemoryMap.h"
#include "tests/support/TestPc.h"

#include <cstring>

namespace {

using StaticDataTest = testpc::PcTest;

TEST_F(StaticDataTest, BlocksAreZeroedParagraphsOneAfterTheOther) {
  // Dirty the whole area first, so that zeros can only come from StaticAlloc.
  std::memset(pc::HostAt(pc::kDataStart), 0xA5, pc::kDataEnd - pc::kDataStart);
  // Sizes are rounded up to 16-byte paragraphs: 1 takes 16, 17 takes 32 and 32 stays 32. The
  // blocks therefore start at 0, 16 and 48 and end at 80.
  pc::FarBytes A = pc::StaticAlloc(1);
  pc::FarBytes B = pc::StaticAlloc(17);
  pc::FarBytes C = pc::StaticAlloc(32);
  EXPECT_EQ(A.LinearAddr(), pc::kDataStart);
  EXPECT_EQ(B.LinearAddr(), pc::kDataStart + 16);
  EXPECT_EQ(C.LinearAddr(), pc::kDataStart + 48);
  for (pc::FarBytes P : {A, B, C})
    EXPECT_EQ(P.Ofs, 0);
  for (uint32_t I = 0; I < 80; ++I)
    EXPECT_EQ(pc::HostAt(pc::kDataStart)[I], 0) << I;
  // The first byte after the last block still has the fill value, so only allocated paragraphs are
  // cleared.
  EXPECT_EQ(pc::HostAt(pc::kDataStart)[80], 0xA5);
}

TEST_F(StaticDataTest, TheWholeAreaCanBeTaken) {
  pc::FarBytes A = pc::StaticAlloc(pc::kDataEnd - pc::kDataStart);
  EXPECT_EQ(A.LinearAddr(), pc::kDataStart);
}

TEST_F(StaticDataTest, PowerOnStartsTheAreaAfresh) {
  pc::StaticAlloc(256);
  pc::PowerOn(testpc::TestProfile());
  // The 256 bytes taken before the power-on no longer count.
  EXPECT_EQ(pc::StaticAlloc(16).LinearAddr(), pc::kDataStart);
}

// The expected report names this function, so renaming it means changing the test's pattern too.
// The first call succeeds and leaves 16 bytes, which makes the request for 17 the one that fails.
void TakeTooMuch() {
  pc::StaticAlloc(pc::kDataEnd - pc::kDataStart - 16);
  pc::StaticAlloc(17);
}

using StaticDataDeathTest = StaticDataTest;

TEST_F(StaticDataDeathTest, RunningOutEndsWith203) {
  // The allocation failure ends the process, so it runs in a child whose exit code is the error
  // number.
  EXPECT_EXIT(TakeTooMuch(), ::testing::ExitedWithCode(203),
              "Runtime error 203 at TakeTooMuch\\.\n");
}

} // namespace
