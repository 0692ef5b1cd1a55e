// The whole interface under a random load: blocks of random sizes possessed,
// written, read back, stayed and unstayed and released in random order, on
// pools small enough that pages keep moving through the swap file. Every byte
// is checked against a plain copy; at the end every page is whole and free.
#include "tests/vmem/FreeTableHelpers.h"

#include "pc/Console.h"

#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace freetabletest;

// Heap and Ems start the Manager, Seed fixes the draws so that a failing case can be run again,
// and Frames is the frame count the test demands before the load begins.
struct IntegrityCase {
  const char* Name;
  uint32_t Heap;
  uint16_t Ems;
  uint32_t Seed;
  int Frames;
};

// What the test expects of one block. Size is the size asked of Possess and must go back unchanged
// to Depossess; Copy holds that many bytes.
struct LiveBlock {
  uint16_t Size;
  std::vector<uint8_t> Copy;
};

class AllocIntegrity : public ::testing::TestWithParam<IntegrityCase> {
protected:
  std::mt19937 Gen{GetParam().Seed};
  std::map<VirtualPtr, LiveBlock> Live; // ordered: neighbours in a page are adjacent

  uint32_t Pick(uint32_t Lo, uint32_t Hi) {
    return std::uniform_int_distribution<uint32_t>(Lo, Hi)(Gen);
  }

  // Of 20 equal draws, 14 give a small block (70%), 5 a middle one (25%) and 1 a large one (5%).
  // The size is never 0, which Rewrite's Size - 1 relies on.
  uint16_t RandomSize() {
    const uint32_t Kind = Pick(0, 19);
    if (Kind < 14) return uint16_t(Pick(1, 512));
    if (Kind < 19) return uint16_t(Pick(513, 4096));
    return uint16_t(Pick(4097, PageSize));
  }

  void Fill(std::vector<uint8_t>& Bytes, size_t From, size_t To) {
    for (size_t I = From; I < To; ++I)
      Bytes[I] = uint8_t(Pick(0, 255));
  }

  // The new block lies in one page and overlaps no live block.
  void ExpectFree(VirtualPtr P, uint16_t Size) {
    ASSERT_NE(P, Nil);
    ASSERT_LE(OffsetOf(P) + Size, PageSize);
    ASSERT_LE(PageOf(P), HighPage);
    // P is not in Live yet, so this finds the first live block at or after it. As live blocks
    // don't overlap each other, checking the two neighbours is enough. A block of 50 bytes at
    // offset 100 needs the next one at 150 or later; one at the same address fails too.
    auto After = Live.lower_bound(P);
    if (After != Live.end() && PageOf(After->first) == PageOf(P)) {
      ASSERT_LE(OffsetOf(P) + Size, OffsetOf(After->first)) << "overlaps the next block";
    }
    if (After != Live.begin()) {
      auto Before = std::prev(After);
      if (PageOf(Before->first) == PageOf(P)) {
        ASSERT_LE(OffsetOf(Before->first) + Before->second.Size, OffsetOf(P))
            << "overlaps the block before";
      }
    }
  }

  void Take() {
    const uint16_t Size = RandomSize();
    const VirtualPtr P = Possess(Size);
    ExpectFree(P, Size);
    LiveBlock B{Size, std::vector<uint8_t>(Size)};
    Fill(B.Copy, 0, Size);
    // The pointer is used at once and not kept, because a later Deref may move the page out of its
    // frame.
    std::memcpy(Deref(PageOf(P), OffsetOf(P), amWrite).Host(), B.Copy.data(), Size);
    Live.emplace(P, std::move(B));
  }

  std::map<VirtualPtr, LiveBlock>::iterator AnyLive() {
    // Live must not be empty, or size() - 1 wraps round; the test's loops check this before they
    // call.
    return std::next(Live.begin(), long(Pick(0, uint32_t(Live.size() - 1))));
  }

  void ExpectBytes(VirtualPtr P, const LiveBlock& B) {
    const uint8_t* Got = Deref(PageOf(P), OffsetOf(P), amRead).Host();
    ASSERT_EQ(std::memcmp(Got, B.Copy.data(), B.Size), 0)
        << "block " << PageOf(P) << ":" << OffsetOf(P) << " of " << B.Size << " bytes";
  }

  void Rewrite(VirtualPtr P, LiveBlock& B) {
    // To is drawn after From and lies above it, so at least one byte changes: with Size 10 and
    // From 9, To can only be 10.
    const size_t From = Pick(0, B.Size - 1), To = Pick(uint32_t(From) + 1, B.Size);
    Fill(B.Copy, From, To);
    uint8_t* Mem = Deref(PageOf(P), OffsetOf(P), amWrite).Host();
    std::memcpy(Mem + From, B.Copy.data() + From, To - From);
  }

  // A stayed pointer stays good while other blocks page in and out.
  void StayAcrossOthers() {
    auto S = AnyLive();
    uint8_t* Stayed = Deref(PageOf(S->first), OffsetOf(S->first), amStay).Host();
    for (int I = 0; I < 4; ++I) {
      // This may pick the stayed block itself. Rewrite then changes both its Copy and its memory,
      // so the comparison after the loop still holds.
      auto O = AnyLive();
      ExpectBytes(O->first, O->second);
      Rewrite(O->first, O->second);
    }
    ASSERT_EQ(std::memcmp(Stayed, S->second.Copy.data(), S->second.Size), 0)
        << "stayed block moved";
    Fill(S->second.Copy, 0, S->second.Size);
    // Written through the old pointer and before UnStay, while the page is still held in place.
    // Later reads show whether these bytes survive paging.
    std::memcpy(Stayed, S->second.Copy.data(), S->second.Size);
    UnStay(S->first);
  }

  void Give(std::map<VirtualPtr, LiveBlock>::iterator It) {
    // A map key is const, and Depossess sets its argument to Nil, so it gets a copy.
    VirtualPtr P = It->first;
    Depossess(P, It->second.Size);
    ASSERT_EQ(P, Nil);
    Live.erase(It);
  }

  void ExpectAllBytes() {
    for (const auto& [P, B] : Live)
      ASSERT_NO_FATAL_FAILURE(ExpectBytes(P, B));
  }
};

TEST_P(AllocIntegrity, EveryByteSurvivesPagingAndTheSpaceIsWholeAgainAtTheEnd) {
  const IntegrityCase& C = GetParam();
  Manager M(C.Heap, C.Ems);
  ASSERT_EQ(pagingtest::FrameCount(), C.Frames);
  const uint16_t StartHigh = uint16_t(HighPage);
  const size_t TextFrom = pc::ConsoleText().size();
  constexpr int kSteps = 20000;
  constexpr size_t kMaxLive = 150;
  for (int Step = 1; Step <= kSteps; ++Step) {
    const uint32_t Op = Pick(0, 99);
    // With 150 blocks live, a draw below 35 falls through to a release. An empty map forces a
    // Take, so the other branches always find a block.
    if (Live.empty() || (Op < 35 && Live.size() < kMaxLive)) {
      ASSERT_NO_FATAL_FAILURE(Take());
    } else if (Op < 60) {
      ASSERT_NO_FATAL_FAILURE(Give(AnyLive()));
    } else if (Op < 80) {
      auto It = AnyLive();
      ASSERT_NO_FATAL_FAILURE(ExpectBytes(It->first, It->second));
    } else if (Op < 90) {
      auto It = AnyLive();
      Rewrite(It->first, It->second);
    } else {
      ASSERT_NO_FATAL_FAILURE(StayAcrossOthers());
    }
    if (Step % 1000 == 0) {
      ASSERT_NO_FATAL_FAILURE(ExpectAllBytes());
    }
  }
  ASSERT_NO_FATAL_FAILURE(ExpectAllBytes());
  EXPECT_GT(HighPage, StartHigh) << "the load should make the space grow";
  // With more pages than frames, some pages must lie outside memory.
  EXPECT_GT(HighPage + 1, pagingtest::FrameCount()) << "the load should page";

  while (!Live.empty())
    ASSERT_NO_FATAL_FAILURE(Give(AnyLive()));
  // One node per page: page 0's remainder and every other page whole.
  std::vector<int> NodesOfPage(size_t(HighPage) + 1);
  for (uint16_t B = 0; B < BucketCount; ++B)
    for (const Block& F : ListOf(B)) {
      ++NodesOfPage[F.Page];
      const Block Whole =
          F.Page == 0 ? Block{0, kRemainderOffset, kRemainderSize} : Block{F.Page, 0, PageSize};
      EXPECT_EQ(F, Whole);
    }
  // A count of 0 means a page's space was lost, 2 that its free pieces were not merged.
  EXPECT_EQ(NodesOfPage, std::vector<int>(size_t(HighPage) + 1, 1));
  EXPECT_EQ(NodesInUse(), HighPage + 1);
  EXPECT_EQ(pc::ConsoleText().substr(TextFrom), "") << "no diagnostic on the way";
}

// The spare 1000 bytes are too few for another 8192-byte frame. In the EMS cases the heap has room
// for 3 frames, so 4 of the 7 must come from EMS.
INSTANTIATE_TEST_SUITE_P(
    Loads, AllocIntegrity,
    ::testing::Values(IntegrityCase{"FiveFramesSeed1", 5 * 8192 + 1000, 0, 1, 5},
                      IntegrityCase{"FiveFramesSeed2", 5 * 8192 + 1000, 0, 2, 5},
                      IntegrityCase{"FiveFramesSeed3", 5 * 8192 + 1000, 0, 3, 5},
                      IntegrityCase{"EightFramesSeed4", 8 * 8192 + 1000, 0, 4, 8},
                      IntegrityCase{"EmsFramesSeed5", 3 * 8192 + 1000, 2, 5, 7},
                      IntegrityCase{"EmsFramesSeed6", 3 * 8192 + 1000, 2, 6, 7}),
    [](const auto& Info) { return std::string(Info.param.Name); });

} // namespace
