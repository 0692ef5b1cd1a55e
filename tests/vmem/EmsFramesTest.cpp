// Frames in expanded memory: the pool that start-up builds from the EMS
// pages, the mapping on every use, the shared windows, the exchange with a
// conventional frame when such a page is stayed, and shut-down.
#include "ems/EmsLim.h"
#include "pc/Console.h"
#include "pc/EmsBoard.h"
#include "pc/Machine.h"
#include "tests/support/TestFiles.h"
#include "tests/support/TestPc.h"
#include "vmem/Deref.h"
#include "vmem/TestSeam.h"
#include "vmem/VirtMem.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

using pc::FarBytes;
using pc::FarPtr;
using testpc::ConsoleLines;
using testpc::ScopedPc;
using testpc::TestProfile;
using VirtMem::PageFrame;

// The default PC: 500000 bytes of heap and 96 free EMS pages.
constexpr uint16_t kConventional = 60;
constexpr uint16_t kEmsHalves = 192;

FarPtr<PageFrame> FrameAt(uint16_t Position) {
  FarPtr<PageFrame> F = VirtMem::Frames;
  for (uint16_t I = 0; I < Position; ++I)
    F = F->Next;
  return F;
}

// The position of EMS page L, half H, right after start-up.
uint16_t EmsPosition(uint16_t L, uint16_t H) {
  return uint16_t(kConventional + 2 * L + H);
}

uint16_t CountConventional() {
  uint16_t N = 0;
  for (FarPtr<PageFrame> F = VirtMem::Frames; !F.IsNil(); F = F->Next)
    N += IsConventional(*F);
  return N;
}

bool PageBufZero() {
  for (uint8_t B : VirtMem::PageBuf)
    if (B != 0) return false;
  return true;
}

uint8_t Pattern(uint16_t Page, uint16_t I) {
  return uint8_t(Page * 31 + I * 7 + 1);
}

void Fill(uint16_t Page) {
  uint8_t* P = VirtMem::Deref(Page, 0, VirtMem::amWrite).Host();
  for (uint16_t I = 0; I < VirtMem::PageSize; ++I)
    P[I] = Pattern(Page, I);
}

// Where the first byte differs from page Page's pattern; -1 when none does.
int Mismatch(const uint8_t* P, uint16_t Page) {
  for (uint16_t I = 0; I < VirtMem::PageSize; ++I)
    if (P[I] != Pattern(Page, I)) return I;
  return -1;
}

pc::MachineProfile Mapping(bool Software) {
  pc::MachineProfile P = TestProfile();
  P.Ems.Software = Software;
  return P;
}

class EmsFramesTest : public ::testing::TestWithParam<bool> {
protected:
  void SetUp() override {
    Pc_ = std::make_unique<ScopedPc>(Mapping(GetParam()));
    VirtMem::InitVirtual(false);
    pc::ClearConsoleText();
  }
  void TearDown() override { Pc_.reset(); }
  std::unique_ptr<ScopedPc> Pc_;
};

TEST_P(EmsFramesTest, StartUpPutsConventionalFramesFirstThenTheHalvesInOrder) {
  ASSERT_TRUE(EmsLim::EmsActive);
  ASSERT_EQ(EmsLim::PhysCount, 4);
  EXPECT_EQ(VirtMem::HighPage, kConventional + kEmsHalves - 1);
  EXPECT_EQ(pc::EmsHandlePages(EmsLim::EmsHandle), 96);
  uint16_t K = 0;
  for (FarPtr<PageFrame> F = VirtMem::Frames; !F.IsNil(); F = F->Next, ++K) {
    EXPECT_EQ(+F->PageNo, K);
    EXPECT_TRUE(VirtMem::Slots[K].Frame == F) << K;
    if (K < kConventional) {
      EXPECT_EQ(+F->EmsPage, -1) << K;
      EXPECT_EQ(+F->EmsOffset, 0) << K;
      EXPECT_LT(F->Memory.LinearAddr(), 0xA0000u) << K;
    } else {
      const uint16_t L = uint16_t((K - kConventional) / 2);
      const uint16_t H = uint16_t((K - kConventional) % 2 * 8192);
      EXPECT_EQ(+F->EmsPage, L) << K;
      EXPECT_EQ(+F->EmsOffset, H) << K;
      EXPECT_TRUE(F->Memory == FarBytes::Make(VirtMem::PhysSegment(L), H)) << K;
      EXPECT_TRUE(F->Memory == FarBytes::Make(uint16_t(0xE000 + L % 4 * 0x400), H)) << K;
    }
  }
  EXPECT_EQ(K, kConventional + kEmsHalves);
  // Every EMS frame starts as zeros in its own logical page.
  for (uint16_t L = 0; L < 96; L += 13) {
    const uint8_t* P = VirtMem::Deref(EmsPosition(L, 1), 0, VirtMem::amRead).Host();
    for (uint16_t I = 0; I < VirtMem::PageSize; ++I)
      ASSERT_EQ(P[I], 0) << L << " " << I;
  }
}

TEST_P(EmsFramesTest, EveryDerefOfAnEmsFrameMapsItsPage) {
  const uint16_t Page = EmsPosition(6, 1);
  const uint32_t Before = pc::EmsCallCount(0x44);
  for (VirtMem::AccessMode M : {VirtMem::amRead, VirtMem::amRead, VirtMem::amWrite})
    VirtMem::Deref(Page, 100, M);
  EXPECT_EQ(pc::EmsCallCount(0x44), Before + 3);
  EXPECT_EQ(+pc::EmsMappedPage(EmsLim::PhysPages[6 % 4].PhysPage), 6);
  // A conventional frame needs no driver.
  VirtMem::Deref(1, 0, VirtMem::amWrite);
  EXPECT_EQ(pc::EmsCallCount(0x44), Before + 3);
}

TEST_P(EmsFramesTest, LogicalPagesEqualModuloPhysCountShareAWindow) {
  // Logical pages 1 and 5 both live in physical page 1.
  const uint16_t A0 = EmsPosition(1, 0), A1 = EmsPosition(1, 1);
  const uint16_t B0 = EmsPosition(5, 0), B1 = EmsPosition(5, 1);
  EXPECT_TRUE(VirtMem::Slots[A0].Frame->Memory == VirtMem::Slots[B0].Frame->Memory);
  EXPECT_TRUE(VirtMem::Slots[A1].Frame->Memory == VirtMem::Slots[B1].Frame->Memory);
  for (uint16_t P : {A0, A1, B0, B1})
    Fill(P);
  // The last map showed logical page 5: page 1's frames show its bytes.
  EXPECT_EQ(Mismatch(VirtMem::Slots[A0].Frame->Memory.Host(), B0), -1);
  EXPECT_EQ(Mismatch(VirtMem::Slots[A1].Frame->Memory.Host(), B1), -1);
  // A Deref maps logical page 1 back, both halves at once.
  EXPECT_EQ(Mismatch(VirtMem::Deref(A0, 0, VirtMem::amRead).Host(), A0), -1);
  EXPECT_EQ(Mismatch(VirtMem::Slots[A1].Frame->Memory.Host(), A1), -1);
  EXPECT_EQ(Mismatch(VirtMem::Deref(B1, 0, VirtMem::amRead).Host(), B1), -1);
  EXPECT_EQ(Mismatch(VirtMem::Deref(A1, 0, VirtMem::amRead).Host(), A1), -1);
}

TEST_P(EmsFramesTest, StayingAnEmsPageExchangesItWithTheOldestConventionalFrame) {
  // Page 1 gets the oldest stamp of the conventional frames; the EMS frames
  // other than E keep older stamps still, and are not taken.
  for (uint16_t P = 1; P < kConventional; ++P)
    Fill(P);
  const uint16_t E = EmsPosition(3, 1);
  Fill(E);
  const FarPtr<PageFrame> G = VirtMem::Slots[1].Frame;
  const FarPtr<PageFrame> F = VirtMem::Slots[E].Frame;
  const FarBytes ConvMemory = G->Memory, EmsMemory = F->Memory;
  const int32_t GStamp = G->LastUse;
  ASSERT_GT(GStamp, +FrameAt(EmsPosition(0, 0))->LastUse);

  const FarBytes Got = VirtMem::Deref(E, 16, VirtMem::amStay);

  EXPECT_TRUE(Got == ConvMemory + 16);
  EXPECT_EQ(Mismatch(Got.Host() - 16, E), -1);
  // F is now the conventional frame that holds E, stayed.
  EXPECT_TRUE(F->Memory == ConvMemory);
  EXPECT_EQ(+F->EmsPage, -1);
  EXPECT_EQ(+F->EmsOffset, 0);
  EXPECT_EQ(+F->StayCount, 1);
  EXPECT_EQ(+F->LastUse, VirtMem::StayedStamp);
  EXPECT_EQ(+F->PageNo, E);
  // G keeps its page, dirty flag and stamp, and lives in the half E left.
  EXPECT_TRUE(G->Memory == EmsMemory);
  EXPECT_EQ(+G->EmsPage, 3);
  EXPECT_EQ(+G->EmsOffset, 8192);
  EXPECT_EQ(G->Dirty, 1);
  EXPECT_EQ(+G->LastUse, GStamp);
  EXPECT_EQ(+G->StayCount, 0);
  EXPECT_EQ(+G->PageNo, 1);
  EXPECT_TRUE(VirtMem::Slots[1].Frame == G);
  EXPECT_TRUE(VirtMem::Slots[E].Frame == F);
  EXPECT_TRUE(PageBufZero());
  EXPECT_EQ(CountConventional(), kConventional);
  // The list keeps its order: every position still holds its frame.
  EXPECT_TRUE(FrameAt(1) == G);
  EXPECT_TRUE(FrameAt(E) == F);

  // Page 1's bytes are in the EMS half, reached through a map.
  EXPECT_EQ(Mismatch(VirtMem::Deref(1, 0, VirtMem::amRead).Host(), 1), -1);
  // The stayed pointer stays valid while other pages come and go.
  for (uint16_t L = 0; L < 96; L += 5)
    VirtMem::Deref(EmsPosition(L, 1), 0, VirtMem::amWrite);
  EXPECT_EQ(Mismatch(Got.Host() - 16, E), -1);
  VirtMem::UnStay(VirtMem::MakeVirtualPtr(E, 0));
  EXPECT_TRUE(ConsoleLines().empty());
}

TEST_P(EmsFramesTest, PartnerIsTheFirstOfEqualStampsAmongConventionalFrames) {
  // The tick past the clock limit sets every unstayed stamp to 0: EMS frames
  // and conventional ones alike.
  VirtMem::UseClock = VirtMem::ClockLimit;
  const uint16_t E = EmsPosition(10, 0);
  const FarBytes Got = VirtMem::Deref(E, 0, VirtMem::amStay);
  // Position 0 holds the stayed table; position 1 is the first candidate.
  EXPECT_EQ(+FrameAt(1)->EmsPage, 10);
  EXPECT_TRUE(VirtMem::Slots[E].Frame->Memory == Got);
  EXPECT_EQ(CountConventional(), kConventional);
}

TEST_P(EmsFramesTest, PartnerWithAnExcessUnStayIsReportedAndStillTaken) {
  VirtMem::UnStay(VirtMem::MakeVirtualPtr(1, 0));
  ASSERT_EQ(+VirtMem::Slots[1].Frame->StayCount, -1);
  pc::ClearConsoleText();
  VirtMem::UseClock = VirtMem::ClockLimit;
  const uint16_t E = EmsPosition(2, 1);
  VirtMem::Deref(E, 0, VirtMem::amStay);
  EXPECT_EQ(ConsoleLines(), (std::vector<std::string>{"Conventional Stay Count is -1."}));
  EXPECT_EQ(+VirtMem::Slots[1].Frame->StayCount, -1);
  EXPECT_EQ(+VirtMem::Slots[1].Frame->EmsPage, 2);
  EXPECT_EQ(+VirtMem::Slots[E].Frame->EmsPage, -1);
}

TEST_P(EmsFramesTest, ShutDownGivesThePagesBack) {
  const uint16_t Handle = EmsLim::EmsHandle;
  VirtMem::DoneVirtual();
  EXPECT_EQ(pc::EmsHandlePages(Handle), 0);
  EXPECT_TRUE(ConsoleLines().empty());
}

TEST_P(EmsFramesTest, ShutDownReportsARefusedRelease) {
  const uint16_t Handle = EmsLim::EmsHandle;
  pc::EmsSetFault(0x45, pc::kEmsHardwareFault, 0);
  VirtMem::DoneVirtual();
  EXPECT_EQ(ConsoleLines(), (std::vector<std::string>{"Cannot deallocate EMS used."}));
  EXPECT_EQ(pc::EmsHandlePages(Handle), 96);
}

// Only a stay count above 0 moves a page out of expanded memory: an excess
// UnStay leaves -1, and the page is then read and written where it lies.
TEST_P(EmsFramesTest, AnEmsPageLeftAtStayCountMinusOneIsNotExchanged) {
  const uint16_t E = EmsPosition(4, 1);
  Fill(E);
  const FarPtr<PageFrame> F = VirtMem::Slots[E].Frame;
  const FarBytes Memory = F->Memory;
  VirtMem::UnStay(VirtMem::MakeVirtualPtr(E, 0));
  ASSERT_EQ(+F->StayCount, -1);
  pc::ClearConsoleText();
  for (VirtMem::AccessMode M : {VirtMem::amRead, VirtMem::amWrite, VirtMem::amRead}) {
    const FarBytes Got = VirtMem::Deref(E, 0, M);
    EXPECT_TRUE(Got == Memory) << M;
    EXPECT_EQ(Mismatch(Got.Host(), E), -1) << M;
  }
  EXPECT_EQ(+F->EmsPage, 4);
  EXPECT_EQ(+F->StayCount, -1);
  EXPECT_EQ(CountConventional(), kConventional);
  EXPECT_TRUE(ConsoleLines().empty());
}

INSTANTIATE_TEST_SUITE_P(Mappings, EmsFramesTest, ::testing::Values(false, true),
                         [](const auto& Info) { return Info.param ? "Software" : "Hardware"; });

// --- Run-time errors ---------------------------------------------------------
// The child of a death test has a PC of its own, with its console on standard
// error so that the reports before the run-time error can be matched.

struct DeathDir {
  DeathDir() : Dir(testfiles::MakeTempFolder("tavemor-ems-death-")) {}
  ~DeathDir() {
    std::error_code Ec;
    std::filesystem::remove_all(Dir, Ec);
  }
  std::filesystem::path Dir;
};

void StartInChild(const std::filesystem::path& Dir) {
  ::dup2(STDERR_FILENO, STDOUT_FILENO);
  std::filesystem::current_path(Dir);
  pc::MachineProfile P = TestProfile();
  P.CaptureConsole = false;
  pc::PowerOn(P);
  VirtMem::InitVirtual(false);
}

TEST(EmsFramesDeathTest, AFailedMappingEndsTheProgram) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  DeathDir D;
  EXPECT_EXIT(
      {
        StartInChild(D.Dir);
        pc::EmsSetFault(0x44, pc::kEmsBadLogicalPage, 0);
        VirtMem::Deref(EmsPosition(4, 0), 0, VirtMem::amRead);
      },
      ::testing::ExitedWithCode(204), "Failed mapping\\.\n.*Runtime error 204 at MapEmsFrame\\.");
}

TEST(EmsFramesDeathTest, StayWithEveryConventionalFrameStayedEndsTheProgram) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  DeathDir D;
  EXPECT_EXIT(
      {
        StartInChild(D.Dir);
        for (uint16_t P = 1; P < kConventional; ++P)
          VirtMem::Deref(P, 0, VirtMem::amStay);
        VirtMem::Deref(EmsPosition(0, 0), 0, VirtMem::amStay);
      },
      ::testing::ExitedWithCode(203),
      "Conventional static memory overflow\\.  Data will be contorted\\.\n"
      "Conventional Stay Count is 1\\.\n.*Runtime error 203 at MakeConventional\\.");
}

// --- A window count that is not a power of two ------------------------------
// A 4.0 driver that lists two conventional pages above A000h (C000h, C400h)
// beside the four of the page frame: six windows, so logical page L lives in
// the window of entry L mod 6 of the sorted list, worked out here from the
// profile alone.

class SixWindows : public ::testing::TestWithParam<bool> {
protected:
  void SetUp() override {
    pc::MachineProfile P = Mapping(GetParam());
    P.Ems.ConvPageSeg = 0xC000;
    P.Ems.ConvPageCount = 2;
    Pc_ = std::make_unique<ScopedPc>(P);
    VirtMem::InitVirtual(false);
    pc::ClearConsoleText();
  }
  void TearDown() override { Pc_.reset(); }

  static uint16_t WindowOf(int16_t Logical) {
    static constexpr uint16_t kSegments[6] = {0xC000, 0xC400, 0xE000, 0xE400, 0xE800, 0xEC00};
    return kSegments[Logical % 6];
  }
  // Every EMS frame's memory lies in the window of its logical page.
  static void ExpectEveryEmsFrameInItsWindow(const char* Step) {
    uint16_t Ems = 0;
    for (FarPtr<PageFrame> F = VirtMem::Frames; !F.IsNil(); F = F->Next) {
      if (IsConventional(*F)) continue;
      ++Ems;
      EXPECT_TRUE(F->Memory == FarBytes::Make(WindowOf(F->EmsPage), F->EmsOffset))
          << Step << ": logical page " << F->EmsPage << " at " << std::hex << F->Memory.Seg;
    }
    EXPECT_EQ(Ems, kEmsHalves) << Step;
  }
  std::unique_ptr<ScopedPc> Pc_;
};

TEST_P(SixWindows, StartUpPagingAndExchangesKeepEachPageInItsWindow) {
  ASSERT_TRUE(EmsLim::EmsActive);
  ASSERT_EQ(EmsLim::PhysCount, 6);
  ExpectEveryEmsFrameInItsWindow("start-up");

  // Twice as many pages as frames, each filled with its own bytes: every
  // access past the first round brings a page in over a victim.
  const uint16_t Frames = uint16_t(VirtMem::HighPage + 1);
  while (VirtMem::HighPage < 2 * Frames)
    VirtMem::Possess(VirtMem::PageSize);
  const uint16_t Last = uint16_t(VirtMem::HighPage);
  for (uint16_t P = 1; P <= Last; ++P)
    Fill(P);
  ExpectEveryEmsFrameInItsWindow("filling");
  for (uint16_t P = 1; P <= Last; ++P)
    ASSERT_EQ(Mismatch(VirtMem::Deref(P, 0, VirtMem::amRead).Host(), P), -1) << P;
  ExpectEveryEmsFrameInItsWindow("paging");

  // Stays of pages in EMS frames exchange them with conventional frames,
  // which then take their windows.
  uint16_t Exchanged = 0;
  for (uint16_t P = 1; P <= Last && Exchanged < 12; ++P) {
    if (VirtMem::Slots[P].Frame.IsNil() || VirtMem::IsConventional(*VirtMem::Slots[P].Frame))
      continue;
    const FarBytes Got = VirtMem::Deref(P, 0, VirtMem::amStay);
    EXPECT_EQ(Mismatch(Got.Host(), P), -1) << P;
    VirtMem::UnStay(VirtMem::MakeVirtualPtr(P, 0));
    ++Exchanged;
    ExpectEveryEmsFrameInItsWindow("exchange");
  }
  EXPECT_EQ(Exchanged, 12);
  for (uint16_t P = 1; P <= Last; ++P)
    ASSERT_EQ(Mismatch(VirtMem::Deref(P, 0, VirtMem::amRead).Host(), P), -1) << P;
  EXPECT_TRUE(ConsoleLines().empty());
}

INSTANTIATE_TEST_SUITE_P(Mappings, SixWindows, ::testing::Values(false, true),
                         [](const auto& Info) { return Info.param ? "Software" : "Hardware"; });

} // namespace
