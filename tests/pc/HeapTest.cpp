// The conventional heap as the manager uses it: 8-byte units, normalised
// blocks below A000h, exact free space, merging, and the two run-time errors.
#include "pc/Heap.h"
#include "pc/MemoryMap.h"
#include "tests/support/TestPc.h"

#include <algorithm>
#include <map>
#include <random>

namespace {

// Checks the PC's heap through its public calls, on a heap set to 40000 bytes so that the expected
// totals can be worked out exactly. Tests take blocks with GetMem, give them back with FreeMem
// using the size they asked for, and compare MemAvail, the total free, with MaxAvail, the largest
// single run. Layout is judged by linear address, since first fit makes it predictable. The death
// tests run the failing call in a child process, so the parent's heap stays as it was.
class HeapTest : public testpc::PcTest {
protected:
  void Adjust(pc::MachineProfile& P) override { P.HeapBytes = kBytes; }
  static constexpr uint32_t kBytes = 40000;
};

TEST_F(HeapTest, StartsWithTheProfilesBytesFree) {
  EXPECT_EQ(pc::MemAvail(), int32_t(kBytes));
  EXPECT_EQ(pc::MaxAvail(), int32_t(kBytes));
}

TEST_F(HeapTest, RequestsTakeWholeEightByteUnits) {
  struct Case {
    uint32_t Asked, Taken;
  };
  const Case Cases[] = {{1, 8}, {7, 8}, {8, 8}, {9, 16}, {21, 24}, {8192 - 1, 8192}};
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Asked);
    int32_t Before = pc::MemAvail();
    pc::FarBytes A = pc::GetMem(C.Asked);
    pc::FarBytes B = pc::GetMem(1);
    // The extra 8 is B's own unit: asking for 9 and then 1 takes 16 + 8 = 24 bytes.
    EXPECT_EQ(Before - pc::MemAvail(), int32_t(C.Taken + 8));
    EXPECT_EQ(B.LinearAddr() - A.LinearAddr(), C.Taken); // first fit: B follows A at once
    pc::FreeMem(B, 1);
    pc::FreeMem(A, C.Asked);
    EXPECT_EQ(pc::MemAvail(), Before);
  }
}

TEST_F(HeapTest, BlocksAreNormalisedAndInsideTheHeap) {
  for (int I = 0; I < 50; ++I) {
    pc::FarBytes B = pc::GetMem(21);
    EXPECT_LT(B.Ofs, 16);
    EXPECT_EQ(B.LinearAddr() % 8, 0u);
    EXPECT_GE(B.LinearAddr(), pc::kHeapStart);
    // The 21 bytes asked for occupy 24, so the rounded end is what must stay inside the heap.
    EXPECT_LE(B.LinearAddr() + 24, pc::kHeapStart + kBytes);
  }
}

TEST_F(HeapTest, ZeroBytesGiveNilAndTakeNothing) {
  EXPECT_TRUE(pc::GetMem(0).IsNil());
  EXPECT_EQ(pc::MemAvail(), int32_t(kBytes));
}

TEST_F(HeapTest, ReleasedNeighboursMergeIntoOneRun) {
  pc::FarBytes A = pc::GetMem(1000);
  pc::FarBytes B = pc::GetMem(1000);
  pc::FarBytes C = pc::GetMem(1000);
  pc::FreeMem(A, 1000);
  pc::FreeMem(C, 1000); // merges with the tail of the heap
  // The hole left by A is 1000 bytes, while C and the tail form one run of 40000 - 2000 = 38000. B
  // still keeps the two apart.
  EXPECT_EQ(pc::MaxAvail(), int32_t(kBytes - 2000));
  pc::FreeMem(B, 1000); // joins both sides
  EXPECT_EQ(pc::MaxAvail(), int32_t(kBytes));
  EXPECT_EQ(pc::GetMem(kBytes).LinearAddr(), pc::kHeapStart);
}

TEST_F(HeapTest, FirstFitReusesTheLowestHoleThatFits) {
  pc::FarBytes A = pc::GetMem(16);
  pc::FarBytes B = pc::GetMem(64);
  // Holding this block stops the 16 + 64 byte hole from joining the tail, so the requests for 24
  // and 56 fill it exactly.
  pc::GetMem(8);
  pc::FreeMem(A, 16);
  pc::FreeMem(B, 64);
  EXPECT_EQ(pc::GetMem(24).LinearAddr(), A.LinearAddr()); // A and B merged into 80 bytes
  EXPECT_EQ(pc::GetMem(56).LinearAddr(), A.LinearAddr() + 24);
}

// Random allocations and releases from a fixed seed: blocks never overlap, the
// free space always equals the heap less what is held, and all comes back whole.
TEST_F(HeapTest, RandomUseKeepsTheAccountsExact) {
  std::mt19937 Gen(7);
  std::map<uint32_t, uint32_t> Held; // linear -> bytes asked
  uint32_t HeldBytes = 0;
  for (int Step = 0; Step < 3000; ++Step) {
    uint32_t Asked = 1 + Gen() % 200;
    // Asked + 7 is the most that rounding up can need (9 takes 16), so the request cannot fail. An
    // empty map must allocate, because the other branch takes a remainder by its size.
    if (Held.empty() || (Gen() % 2 && pc::MaxAvail() >= int32_t(Asked + 7))) {
      pc::FarBytes B = pc::GetMem(Asked);
      uint32_t L = B.LinearAddr();
      auto Next = Held.lower_bound(L);
      // Held is ordered by address, so checking the nearest block on each side is enough to rule
      // out any overlap.
      if (Next != Held.end()) {
        ASSERT_LE(L + Asked, Next->first);
      }
      if (Next != Held.begin()) {
        auto Prev = std::prev(Next);
        ASSERT_LE(Prev->first + Prev->second, L);
      }
      Held[L] = Asked;
      HeldBytes += (Asked + 7) / 8 * 8;
    } else {
      auto It = std::next(Held.begin(), Gen() % Held.size());
      pc::FreeMem(pc::FarBytes::FromLinear(It->first), It->second);
      HeldBytes -= (It->second + 7) / 8 * 8;
      Held.erase(It);
    }
    ASSERT_EQ(pc::MemAvail(), int32_t(kBytes - HeldBytes));
  }
  for (auto [L, Asked] : Held)
    pc::FreeMem(pc::FarBytes::FromLinear(L), Asked);
  EXPECT_EQ(pc::MaxAvail(), int32_t(kBytes));
}

TEST(HeapLimits, TheLargestHeapEndsAtA000) {
  auto P = testpc::TestProfile();
  P.HeapBytes = pc::kHeapMax;
  testpc::ScopedPc Pc(P);
  EXPECT_GE(pc::MemAvail(), 576 * 1024);
  pc::FarBytes B = pc::GetMem(pc::kHeapMax);
  EXPECT_EQ(B.LinearAddr() + pc::kHeapMax, pc::kConventionalEnd);
  EXPECT_EQ(pc::MemAvail(), 0);
}

// A function of its own gives the report a fixed name to match.
void AskTooMuch() {
  pc::GetMem(uint32_t(pc::MemAvail()) + 1);
}

using HeapDeathTest = HeapTest;

TEST_F(HeapDeathTest, ARequestThatCannotBeMetEndsWith203) {
  pc::GetMem(100);
  EXPECT_EXIT(AskTooMuch(), ::testing::ExitedWithCode(203), "Runtime error 203 at AskTooMuch\\.\n");
}

TEST_F(HeapDeathTest, AFragmentedHeapCannotMeetARequestLargerThanItsBiggestHole) {
  pc::FarBytes A = pc::GetMem(1000);
  pc::GetMem(8);
  pc::FreeMem(A, 1000);
  ASSERT_GT(pc::MemAvail(), 2000);
  // Free are a hole of 1000 and a tail of 38992, 39992 in all. The request for 38993 is below that
  // total yet fits neither run.
  EXPECT_EXIT(pc::GetMem(uint32_t(pc::MaxAvail()) + 1), ::testing::ExitedWithCode(203),
              "Runtime error 203 at ");
}

TEST_F(HeapDeathTest, ReleasingWhatWasNotTakenEndsWith204) {
  pc::FarBytes A = pc::GetMem(64);
  pc::FarBytes B = pc::GetMem(64);
  pc::FreeMem(B, 64);
  struct Case {
    const char* What;
    pc::FarBytes Block;
    uint32_t Bytes;
  };
  // A is still held and B is free again in every case, as each release happens in its own child.
  const Case Cases[] = {
      {"free space", B, 64},
      {"inside a block", A + 8, 8},
      {"a wrong size", A, 128},
      {"a smaller size", A, 8},
      {"outside the heap", pc::FarBytes::Make(0x9000, 0), 8},
      {"nil", pc::FarBytes::Nil(), 8},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.What);
    EXPECT_EXIT(pc::FreeMem(C.Block, C.Bytes), ::testing::ExitedWithCode(204),
                "Runtime error 204 at ");
  }
}

} // namespace
