// Every byte survives random use of a pool with EMS frames: blocks come and
// go, are read, written and stayed, and stays move pages out of expanded
// memory. A plain copy of every block is the reference.
#include "ems/EmsLim.h"
#include "pc/Console.h"
#include "tests/support/TestPc.h"
#include "vmem/Deref.h"
#include "vmem/Internal.h"
#include "vmem/VirtMem.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

using namespace VirtMem;

struct Block {
  VirtualPtr P;
  std::vector<uint8_t> Copy;
  uint8_t* Stayed; // the pointer of the block's stay; null while not stayed
};

struct IntegrityCase {
  const char* Name;
  bool Software;
  uint16_t Conventional;
  uint16_t EmsPages;
};

class EmsIntegrityTest : public ::testing::TestWithParam<IntegrityCase> {};

::testing::AssertionResult Same(const uint8_t* Bytes, const Block& B) {
  for (size_t I = 0; I < B.Copy.size(); ++I)
    if (Bytes[I] != B.Copy[I])
      return ::testing::AssertionFailure()
             << "block " << std::hex << B.P << " byte " << std::dec << I;
  return ::testing::AssertionSuccess();
}

const uint8_t* Read(const Block& B) {
  return Deref(PageOf(B.P), OffsetOf(B.P), amRead).Host();
}

TEST_P(EmsIntegrityTest, EveryByteSurvivesPossessDerefStayAndUnStay) {
  const IntegrityCase& C = GetParam();
  pc::MachineProfile Pr = testpc::TestProfile();
  // Exactly C.Conventional blocks of 8 KiB beside the descriptors of all frames.
  const uint32_t Frames = C.Conventional + 2u * C.EmsPages;
  Pr.HeapBytes = (C.Conventional * 8192u + Frames * 24u + 7u) / 8u * 8u;
  Pr.Ems.FreePages = C.EmsPages;
  Pr.Ems.Software = C.Software;
  testpc::ScopedPc Pc(Pr);
  InitVirtual(false);
  ASSERT_TRUE(EmsLim::EmsActive);
  ASSERT_EQ(HighPage + 1, int(Frames));
  pc::ClearConsoleText();

  std::mt19937 Rng(19920227u + C.Conventional * 7u + C.Software);
  auto Below = [&](uint32_t N) { return uint32_t(Rng() % N); };
  std::vector<Block> Live;
  // Page 0 is stayed for the table; one conventional frame must stay free.
  const int MaxStays = C.Conventional - 2;
  int Stays = 0, EmsStays = 0;

  for (int Step = 0; Step < 6000; ++Step) {
    const uint32_t Op = Below(100);
    if (Op < 20 && Live.size() < 120) {
      const uint16_t Size = uint16_t(1 + Below(Below(4) == 0 ? 8192 : 1500));
      const VirtualPtr P = Possess(Size);
      if (P == Nil) continue;
      Block B{P, std::vector<uint8_t>(Size), nullptr};
      for (uint8_t& X : B.Copy)
        X = uint8_t(Rng());
      std::memcpy(Deref(PageOf(P), OffsetOf(P), amWrite).Host(), B.Copy.data(), Size);
      Live.push_back(std::move(B));
    } else if (Live.empty()) {
      continue;
    } else if (Op < 30) {
      const size_t I = Below(uint32_t(Live.size()));
      if (Live[I].Stayed) continue;
      ASSERT_TRUE(Same(Read(Live[I]), Live[I])) << "step " << Step;
      Depossess(Live[I].P, uint16_t(Live[I].Copy.size()));
      ASSERT_EQ(Live[I].P, Nil);
      Live.erase(Live.begin() + long(I));
    } else if (Op < 55) {
      const Block& B = Live[Below(uint32_t(Live.size()))];
      ASSERT_TRUE(Same(Read(B), B)) << "step " << Step;
    } else if (Op < 75) {
      Block& B = Live[Below(uint32_t(Live.size()))];
      const size_t From = Below(uint32_t(B.Copy.size()));
      const size_t Len = 1 + Below(uint32_t(B.Copy.size() - From));
      uint8_t* Bytes = Deref(PageOf(B.P), OffsetOf(B.P), amWrite).Host();
      for (size_t K = From; K < From + Len; ++K)
        Bytes[K] = B.Copy[K] = uint8_t(Rng());
    } else if (Op < 85) {
      Block& B = Live[Below(uint32_t(Live.size()))];
      if (B.Stayed || Stays >= MaxStays) continue;
      // Bring the page in first, so that the stay finds it where it lies.
      ASSERT_TRUE(Same(Read(B), B)) << "step " << Step;
      EmsStays += Slots[PageOf(B.P)].Frame->EmsPage != -1;
      B.Stayed = Deref(PageOf(B.P), OffsetOf(B.P), amStay).Host();
      ++Stays;
      ASSERT_EQ(+Slots[PageOf(B.P)].Frame->EmsPage, -1) << "step " << Step;
      ASSERT_TRUE(Same(B.Stayed, B)) << "step " << Step;
    } else if (Op < 88) {
      Block& B = Live[Below(uint32_t(Live.size()))];
      if (!B.Stayed) continue;
      const size_t K = Below(uint32_t(B.Copy.size()));
      B.Stayed[K] = B.Copy[K] = uint8_t(Rng());
      ASSERT_TRUE(Same(B.Stayed, B)) << "step " << Step;
    } else {
      // Any stayed block, looking on from a random place.
      const size_t From = Below(uint32_t(Live.size()));
      size_t I = 0;
      while (I < Live.size() && !Live[(From + I) % Live.size()].Stayed)
        ++I;
      if (I == Live.size()) continue;
      Block& B = Live[(From + I) % Live.size()];
      ASSERT_TRUE(Same(B.Stayed, B)) << "step " << Step;
      UnStay(B.P);
      B.Stayed = nullptr;
      --Stays;
    }
    for (uint8_t X : PageBuf)
      ASSERT_EQ(X, 0) << "step " << Step;
  }
  for (const Block& B : Live) {
    if (B.Stayed) {
      ASSERT_TRUE(Same(B.Stayed, B));
    }
    ASSERT_TRUE(Same(Read(B), B));
  }
  EXPECT_GT(EmsStays, 20);
  // No diagnostic on the way.
  EXPECT_EQ(pc::ConsoleText(), "");
}

INSTANTIATE_TEST_SUITE_P(Pools, EmsIntegrityTest,
                         ::testing::Values(IntegrityCase{"Hardware", false, 5, 8},
                                           IntegrityCase{"Software", true, 5, 8},
                                           IntegrityCase{"HardwareFewEmsPages", false, 4, 3},
                                           IntegrityCase{"SoftwareFewEmsPages", true, 4, 3}),
                         [](const auto& Info) { return std::string(Info.param.Name); });

} // namespace
