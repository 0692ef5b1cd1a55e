// The PC's address space as host memory: cleared at power-on, reaching up to
// FFFF:FFFF, and a table of banks that can each show other memory and show
// the PC's own memory again, with every address resolving to what its bank
// shows at every moment.
#include "pc/RealMemory.h"

#include "host/HostMemory.h"
#include "pc/FarPtr.h"
#include "pc/Machine.h"
#include "pc/MemoryMap.h"
#include "tests/support/TestPc.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <random>
#include <vector>

namespace {

constexpr uint32_t kBank = pc::kBankBytes;

bool AllBytes(uint32_t L, uint32_t N, uint8_t V) {
  for (uint32_t I = 0; I < N; ++I)
    if (*pc::HostAt(L + I) != V) return false;
  return true;
}

TEST(RealMemory, IsClearedAtEveryPowerOnUpToFFFFFFFF) {
  {
    testpc::ScopedPc Pc;
    ASSERT_NE(pc::MemoryBase, nullptr);
    EXPECT_TRUE(AllBytes(0xA0000, 0x70000, 0)); // above the heap and the low areas
    pc::HostAt(pc::Linear(0xFFFF, 0xFFFF))[0] = 0x5A;
    pc::HostAt(0x90000)[0] = 0x5A;
  }
  EXPECT_EQ(pc::MemoryBase, nullptr);
  testpc::ScopedPc Pc;
  EXPECT_EQ(pc::HostAt(pc::Linear(0xFFFF, 0xFFFF))[0], 0);
  EXPECT_EQ(pc::HostAt(0x90000)[0], 0);
}

// Zero from power-on also when the host hands back the memory of the PC
// before: once the C library has given such a block back, it serves the next
// one from its heap rather than from fresh pages.
TEST(RealMemory, IsZeroAtPowerOnWhenTheHostReusesItsMemory) {
  for (int Run = 0; Run < 4; ++Run) {
    SCOPED_TRACE(Run);
    testpc::ScopedPc Pc;
    EXPECT_TRUE(AllBytes(pc::kHeapStart, 0xA0000 - pc::kHeapStart, 0));
    EXPECT_TRUE(AllBytes(0xA0000, 0x70000, 0));
    std::memset(pc::MemoryBase + pc::kHeapStart, 0x5A, pc::kMemorySize - pc::kHeapStart);
  }
}

// A record of the PC's memory, at any address as the system's records are.
#pragma pack(push, 1)
struct Record {
  uint16_t Word;
  uint8_t Tail;
};
#pragma pack(pop)

// A far pointer is at segment * 16 + offset with every bit of its offset,
// bit 15 included, through Host, * and -> alike.
TEST(RealMemory, AFarPointerResolvesWithEveryBitOfItsOffset) {
  testpc::ScopedPc Pc;
  const struct {
    uint16_t Seg, Ofs;
  } Cases[] = {{0x1000, 0x7FFF}, {0x1000, 0x8000}, {0x1000, 0x8001}, {0x2345, 0xC000},
               {0x0000, 0xFFF0}, {0x9000, 0xFFFC}, {0xFFFF, 0xFFFC}};
  for (const auto& C : Cases) {
    SCOPED_TRACE(testing::Message() << std::hex << C.Seg << ":" << C.Ofs);
    const uint32_t L = pc::Linear(C.Seg, C.Ofs);
    ASSERT_EQ(L, uint32_t(C.Seg) * 16 + C.Ofs);
    const auto P = pc::FarPtr<Record>::Make(C.Seg, C.Ofs);
    EXPECT_EQ(P.LinearAddr(), L);
    EXPECT_EQ(reinterpret_cast<uint8_t*>(P.Host()), pc::MemoryBase + L);
    P->Word = 0x1234;
    (*P).Tail = 0xA7;
    EXPECT_EQ(pc::MemoryBase[L], 0x34);
    EXPECT_EQ(pc::MemoryBase[L + 1], 0x12);
    EXPECT_EQ(pc::MemoryBase[L + 2], 0xA7);
  }
}

// The oracle: what each bank shows, kept by the test alone; null is the PC's
// own memory. Every bank is checked at its ends and inside.
using Shown = std::array<uint8_t*, pc::kBankCount>;

void ExpectResolution(const Shown& S, const char* Step) {
  for (uint32_t B = 0; B < pc::kBankCount; ++B)
    for (uint32_t Off : {0u, 1u, 0x1FFFu, kBank - 1}) {
      const uint32_t L = B * kBank + Off;
      uint8_t* Want = S[B] ? S[B] + Off : pc::MemoryBase + L;
      ASSERT_EQ(pc::HostAt(L), Want) << Step << ": bank " << B << " offset " << Off;
      ASSERT_EQ(pc::OwnHostAt(L), pc::MemoryBase + L);
    }
}

TEST(RealMemory, EveryAddressResolvesToWhatItsBankShows) {
  testpc::ScopedPc Pc;
  std::vector<uint8_t> Other(size_t(4) * kBank);
  auto Page = [&](int I) { return Other.data() + size_t(I) * kBank; };
  struct Step {
    const char* Name;
    uint32_t Linear;
    int Page; // -1: the PC's own memory again
  };
  // A conventional window below the frame, the frame, a bank at either end of
  // the address space, a page in two banks, and each taken back in turn.
  const Step Steps[] = {
      {"frame bank", 0xE0000, 0},
      {"conventional bank", 0x40000, 1},
      {"lower bank", 0x20000, 2},
      {"same page twice", 0x94000, 1},
      {"top bank", 0x10C000, 3},
      {"bank 0", 0x00000, 3},
      {"bank 0 back", 0x00000, -1},
      {"lowest back", 0x20000, -1},
      {"replaced", 0x40000, 2},
      {"conventional back", 0x40000, -1},
      {"second of pair back", 0x94000, -1},
      {"top back", 0x10C000, -1},
      {"frame back", 0xE0000, -1},
  };
  Shown S{};
  ExpectResolution(S, "power-on");
  for (const Step& St : Steps) {
    if (St.Page < 0)
      pc::RealMemoryRestore(St.Linear);
    else
      pc::RealMemoryShow(St.Linear, Page(St.Page));
    S[St.Linear / kBank] = St.Page < 0 ? nullptr : Page(St.Page);
    ExpectResolution(S, St.Name);
  }
  EXPECT_EQ(pc::FlatLimit, pc::kMemorySize);
}

// Random shows and restores over every bank, checked after each step against
// the oracle: the flat part below the lowest shown bank must follow every change.
TEST(RealMemory, RandomShowsAndRestoresAlwaysResolveAsTheOracle) {
  testpc::ScopedPc Pc;
  std::vector<uint8_t> Other(size_t(8) * kBank);
  std::mt19937 Gen(7);
  Shown S{};
  for (int Step = 0; Step < 2000; ++Step) {
    const uint32_t B = Gen() % pc::kBankCount;
    if (Gen() % 3 == 0) {
      pc::RealMemoryRestore(B * kBank);
      S[B] = nullptr;
    } else {
      uint8_t* P = Other.data() + size_t(Gen() % 8) * kBank;
      pc::RealMemoryShow(B * kBank, P);
      S[B] = P;
    }
    ExpectResolution(S, "random step");
    if (HasFatalFailure()) return;
  }
}

TEST(RealMemory, TheOwnMemoryUnderABankReappearsUnchanged) {
  testpc::ScopedPc Pc;
  std::vector<uint8_t> Other(kBank, 0x22);
  std::memset(pc::HostAt(0x40000 - 16), 0x33, kBank + 32);
  pc::RealMemoryShow(0x40000, Other.data());
  EXPECT_TRUE(AllBytes(0x40000, kBank, 0x22));
  EXPECT_TRUE(AllBytes(0x40000 - 16, 16, 0x33)); // neighbours untouched
  EXPECT_TRUE(AllBytes(0x40000 + kBank, 16, 0x33));
  *pc::HostAt(0x40000 + 100) = 0x44;
  EXPECT_EQ(Other[100], 0x44); // a write goes to the memory shown
  pc::RealMemoryRestore(0x40000);
  EXPECT_TRUE(AllBytes(0x40000 - 16, kBank + 32, 0x33));
}

struct Piece {
  uint8_t* Host;
  uint32_t Bytes;
  bool operator==(const Piece&) const = default;
};

std::vector<Piece> Pieces(pc::FarBytes P, uint32_t Bytes) {
  std::vector<Piece> V;
  pc::ForEachPiece(P, Bytes, [&](uint8_t* H, uint32_t N) { V.push_back({H, N}); });
  return V;
}

TEST(RealMemory, BulkMovesGoBankByBankAboveTheFlatPart) {
  testpc::ScopedPc Pc;
  std::vector<uint8_t> Other(size_t(2) * kBank);
  uint8_t* const Base = pc::MemoryBase;
  // Nothing shown elsewhere: one piece, however many banks it covers.
  EXPECT_EQ(Pieces(pc::FarBytes::Make(0x3F00, 0), 0x8000),
            (std::vector<Piece>{{Base + 0x3F000, 0x8000}}));
  pc::RealMemoryShow(0x40000, Other.data());
  pc::RealMemoryShow(0x44000, Other.data() + kBank);
  EXPECT_EQ(Pieces(pc::FarBytes::Make(0x3F00, 0), 0xD000),
            (std::vector<Piece>{{Base + 0x3F000, 0x1000},
                                {Other.data(), kBank},
                                {Other.data() + kBank, kBank},
                                {Base + 0x48000, 0x4000}}));
  // The offset wraps inside its segment, as the processor's does.
  EXPECT_EQ(Pieces(pc::FarBytes::Make(0x1000, 0xFFF0), 32),
            (std::vector<Piece>{{Base + 0x1FFF0, 16}, {Base + 0x10000, 16}}));
  EXPECT_TRUE(Pieces(pc::FarBytes::Make(0x1000, 0), 0).empty());
}

TEST(RealMemoryDeathTest, ABankStartThatIsNoneIsRefused) {
  EXPECT_DEATH(
      {
        testpc::ScopedPc Pc;
        uint8_t Other[16];
        pc::RealMemoryShow(0xE0000 + 16, Other);
      },
      "not the start of a bank");
  EXPECT_DEATH(
      {
        testpc::ScopedPc Pc;
        pc::RealMemoryRestore(pc::kMemorySize);
      },
      "not the start of a bank");
}

// Under the sanitizers a refused allocation is a report and an abort by design.
#if defined(__SANITIZE_ADDRESS__)
#define TAVEMOR_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TAVEMOR_ASAN 1
#endif
#endif

#ifndef TAVEMOR_ASAN
// More memory than any host gives: one line naming what was refused and the
// operating-system failure code. (A limit on the address space refusing the
// EMS board its memory is run end to end in the demonstration's tests.)
TEST(HostMemoryDeathTest, ARefusalEndsWithOneLineAndExit71) {
  EXPECT_EXIT(host::TakeHostMemory(SIZE_MAX / 2, "The test's memory"),
              ::testing::ExitedWithCode(host::kHostFailureExit),
              "^The test's memory: the host refused [0-9]+ bytes of memory\n$");
}
#endif

} // namespace
