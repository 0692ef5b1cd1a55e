// Data integrity under paging: a pool of a few frames, many pages made by
// growth, random accesses and stays, every byte checked against a plain copy.
#include "tests/vmem/PagingHelpers.h"

#include <array>
#include <cstring>
#include <random>

namespace {

using namespace pagingtest;

struct PoolCase {
  const char* Name;
  uint32_t Heap;
  uint16_t Ems;
  bool Software;
  int Conventional;
};

class PagingIntegrity : public ::testing::TestWithParam<PoolCase> {};

constexpr int kPages = 40;
constexpr int kSteps = 4000;

using Page = std::array<uint8_t, PageSize>;

TEST_P(PagingIntegrity, EveryByteSurvivesRandomAccessesAndStays) {
  const PoolCase& C = GetParam();
  pc::MachineProfile Pr = ProfileWith(C.Heap, C.Ems);
  Pr.Ems.Software = C.Software;
  testpc::ScopedPc Pc(Pr);
  InitVirtual(C.Ems == 0);
  ASSERT_EQ(FrameCount(), C.Conventional + 2 * C.Ems);
  // Whole pages: first the free pages of start-up, then one growth each.
  while (HighPage < kPages - 1)
    ASSERT_NE(Possess(PageSize), Nil);
  ASSERT_EQ(HighPage, kPages - 1);

  std::vector<Page> Model(kPages);
  for (auto& P : Model)
    P.fill(0);
  std::mt19937 Rng(20240227u + C.Heap + C.Ems);
  auto Below = [&](uint32_t N) { return uint32_t(Rng() % N); };

  int StayedPage = 0; // the one page the test holds a stay of; 0 for none
  uint8_t* Stayed = nullptr;
  auto CheckStayed = [&] {
    if (StayedPage) {
      ASSERT_EQ(std::memcmp(Stayed, Model[StayedPage].data(), PageSize), 0);
    }
  };

  for (int Step = 0; Step < kSteps; ++Step) {
    const uint16_t P = uint16_t(1 + Below(kPages - 1));
    const uint32_t Kind = Below(100);
    const uint16_t From = uint16_t(Below(PageSize));
    const uint16_t Len = uint16_t(1 + Below(PageSize - From));
    if (Kind < 45) {
      const uint8_t* B = Deref(P, 0, amRead).Host();
      ASSERT_EQ(std::memcmp(B, Model[P].data(), PageSize), 0) << "step " << Step << " page " << P;
    } else if (Kind < 88) {
      uint8_t* B = Deref(P, From, amWrite).Host();
      for (uint16_t I = 0; I < Len; ++I)
        B[I] = Model[P][From + I] = uint8_t(Rng());
    } else if (StayedPage == 0) {
      Stayed = Deref(P, 0, amStay).Host();
      StayedPage = P;
      ASSERT_EQ(+FrameOf(P)->EmsPage, -1);
      for (uint16_t I = 0; I < Len; ++I)
        Stayed[From + I] = Model[P][From + I] = uint8_t(Rng());
    } else {
      // A write through the stayed pointer, long after it was taken, then the UnStay.
      Stayed[From] = Model[StayedPage][From] = uint8_t(Rng());
      UnStay(MakeVirtualPtr(uint16_t(StayedPage), From));
      StayedPage = 0;
    }
    CheckStayed();
  }
  // No report of any kind: every access was proper.
  EXPECT_TRUE(pc::SpeakerLog().empty() || pc::SpeakerLog().size() == 2); // the growth tone only
  // The swap file is current for every page that is not resident and dirty.
  int Swapped = 0;
  for (int P = 1; P < kPages; ++P) {
    const PageFrame* F = FrameOf(uint16_t(P));
    if (F == nullptr) ++Swapped;
    if (F == nullptr || F->Dirty == 0) {
      const std::vector<uint8_t> Rec = SwapRecord(uint16_t(P));
      EXPECT_TRUE(std::equal(Rec.begin(), Rec.end(), Model[P].begin())) << "record " << P;
    }
  }
  EXPECT_GE(Swapped, kPages - 1 - FrameCount());
  for (int P = 1; P < kPages; ++P) {
    const uint8_t* B = Deref(uint16_t(P), 0, amRead).Host();
    EXPECT_EQ(std::memcmp(B, Model[P].data(), PageSize), 0) << "page " << P;
  }
  if (StayedPage) UnStay(MakeVirtualPtr(uint16_t(StayedPage), 0));
  DoneVirtual();
}

INSTANTIATE_TEST_SUITE_P(
    Pools, PagingIntegrity,
    ::testing::Values(PoolCase{"ThreeConventional", 3 * 8192 + 3 * 24, 0, false, 3},
                      PoolCase{"FourConventional", 4 * 8192 + 4 * 24, 0, false, 4},
                      PoolCase{"TwoConventionalFourEms", 2 * 8192 + 6 * 24, 2, false, 2},
                      PoolCase{"TwoConventionalFourEmsSoftware", 2 * 8192 + 6 * 24, 2, true, 2}),
    [](const auto& I) { return std::string(I.param.Name); });

} // namespace
