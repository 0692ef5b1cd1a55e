// A heap block that straddles a conventional window of a 4.0 board (physical
// page 4 at 4000:0000) while the window shows an EMS page: every bulk move of
// the PC (file records, copies, fills) reads and writes each byte where
// the window puts it, under hardware and under software mapping alike, and the
// PC's memory under the window reappears unchanged when it is unmapped.
#include "pc/FarMove.h"
#include "pc/EmsBoard.h"
#include "pc/Files.h"
#include "pc/Heap.h"
#include "pc/Interrupt.h"
#include "pc/MemoryMap.h"
#include "tests/support/TestFiles.h"
#include "tests/support/TestPc.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kBlockBytes = 8192;
constexpr uint32_t kBlockAt = 0x3F000; // its second half lies in the window
constexpr uint32_t kWindowAt = 0x40000;
constexpr uint32_t kInWindow = kBlockAt + kBlockBytes - kWindowAt;
constexpr uint8_t kUnder = 0x5A; // the PC's own memory under the window

uint8_t Map(uint16_t Handle, uint16_t Logical, uint8_t Phys) {
  pc::RegisterSet R{};
  R.AX = uint16_t(0x4400 | Phys);
  R.BX = Logical;
  R.DX = Handle;
  pc::Intr(0x67, R);
  return R.AH();
}

std::vector<uint8_t> Pattern(uint8_t Seed) {
  std::vector<uint8_t> V(kBlockBytes);
  for (uint32_t I = 0; I < kBlockBytes; ++I)
    V[I] = uint8_t(Seed + I * 13 + (I >> 9));
  return V;
}

// The block's bytes one address at a time, each resolved on its own.
std::vector<uint8_t> BytesAt(pc::FarBytes P) {
  std::vector<uint8_t> V(kBlockBytes);
  for (uint32_t I = 0; I < kBlockBytes; ++I)
    V[I] = *pc::HostAt(P.LinearAddr() + I);
  return V;
}

struct StraddlePc {
  explicit StraddlePc(bool Software) : Pc(Profile(Software)) {
    Source = pc::GetMem(kBlockBytes); // at the heap's start, below every window
    pc::GetMem(kBlockAt - pc::kHeapStart - kBlockBytes);
    Block = pc::GetMem(kBlockBytes);
    for (uint32_t I = 0; I < pc::kEmsPageBytes; ++I)
      *pc::HostAt(kWindowAt + I) = kUnder;
    pc::RegisterSet R{};
    R.AX = 0x4300;
    R.BX = 2;
    pc::Intr(0x67, R);
    Handle = R.DX;
    Ok = Block.LinearAddr() == kBlockAt && R.AH() == pc::kEmsOk && Map(Handle, 1, 4) == pc::kEmsOk;
  }
  static pc::MachineProfile Profile(bool Software) {
    pc::MachineProfile P = testpc::TestProfile();
    P.Ems.Software = Software;
    return P;
  }
  // The window's page as the page frame shows it (physical page 0).
  std::vector<uint8_t> PageHead() {
    EXPECT_EQ(Map(Handle, 1, 0), pc::kEmsOk);
    std::vector<uint8_t> V(kInWindow);
    for (uint32_t I = 0; I < kInWindow; ++I)
      V[I] = *pc::HostAt(pc::Linear(pc::kDefaultFrameSeg, 0) + I);
    return V;
  }
  testpc::ScopedPc Pc;
  pc::FarBytes Source{}, Block{};
  uint16_t Handle = 0;
  bool Ok = false;
};

std::vector<uint8_t> Patterned() {
  return Pattern(3);
}

// A fill of one value up to the window's first byte and another from there on.
std::vector<uint8_t> TwoFills() {
  std::vector<uint8_t> V(kBlockBytes, 0x61);
  std::fill(V.end() - kInWindow, V.end(), uint8_t(0x62));
  return V;
}

struct WriteCase {
  const char* Name;
  std::vector<uint8_t> (*Want)();
  // Puts Want into the block by one of the PC's bulk moves.
  std::function<void(StraddlePc&, const std::vector<uint8_t>& Want)> Put;
};

class StraddledWrite : public ::testing::TestWithParam<std::tuple<WriteCase, bool>> {};

TEST_P(StraddledWrite, PutsEachByteWhereTheWindowShowsIt) {
  const auto& [Case, Software] = GetParam();
  StraddlePc S(Software);
  ASSERT_TRUE(S.Ok);
  const std::vector<uint8_t> Want = Case.Want();
  Case.Put(S, Want);
  EXPECT_EQ(BytesAt(S.Block), Want);
  // The half in the window went to the EMS page, the rest to the PC's memory.
  const std::vector<uint8_t> Head(Want.end() - kInWindow, Want.end());
  EXPECT_EQ(S.PageHead(), Head);
  ASSERT_EQ(Map(S.Handle, 0xFFFF, 4), pc::kEmsOk);
  for (uint32_t I = 0; I < kInWindow; ++I)
    ASSERT_EQ(*pc::HostAt(kWindowAt + I), kUnder) << I;
  for (uint32_t I = 0; I < kBlockBytes - kInWindow; ++I)
    ASSERT_EQ(*pc::HostAt(kBlockAt + I), Want[I]) << I;
}

INSTANTIATE_TEST_SUITE_P(
    Moves, StraddledWrite,
    ::testing::Combine(
        ::testing::Values(WriteCase{"FileRead", Patterned,
                                    [](StraddlePc& S, const std::vector<uint8_t>& Want) {
                                      pc::File F;
                                      pc::FileCreate(F, "page.dat", kBlockBytes);
                                      pc::FileWrite(F, Want.data());
                                      pc::FileSeek(F, 0);
                                      pc::FileRead(F, S.Block);
                                      pc::FileClose(F);
                                    }},
                          WriteCase{"FileReadAt", Patterned,
                                    [](StraddlePc& S, const std::vector<uint8_t>& Want) {
                                      pc::File F;
                                      pc::FileCreate(F, "page.dat", kBlockBytes);
                                      pc::FileWrite(F, S.Source);
                                      pc::FileWrite(F, Want.data());
                                      pc::FileReadAt(F, 1, S.Block);
                                      pc::FileClose(F);
                                    }},
                          WriteCase{"CopyToFar", Patterned,
                                    [](StraddlePc& S, const std::vector<uint8_t>& Want) {
                                      pc::CopyToFar(S.Block, Want.data(), kBlockBytes);
                                    }},
                          WriteCase{"CopyFar", Patterned,
                                    [](StraddlePc& S, const std::vector<uint8_t>& Want) {
                                      pc::CopyToFar(S.Source, Want.data(), kBlockBytes);
                                      pc::CopyFar(S.Block, S.Source, kBlockBytes);
                                    }},
                          WriteCase{"FillFar", TwoFills,
                                    [](StraddlePc& S, const std::vector<uint8_t>& Want) {
                                      pc::FillFar(S.Block, kBlockBytes, Want[0]);
                                      pc::FillFar(S.Block + uint16_t(kBlockBytes - kInWindow),
                                                  kInWindow, Want.back());
                                    }}),
        ::testing::Bool()),
    [](const auto& I) {
      return std::string(std::get<0>(I.param).Name) +
             (std::get<1>(I.param) ? "Software" : "Hardware");
    });

struct ReadCase {
  const char* Name;
  // Takes the block's bytes out by one of the PC's bulk moves.
  std::function<std::vector<uint8_t>(StraddlePc&)> Take;
};

class StraddledRead : public ::testing::TestWithParam<std::tuple<ReadCase, bool>> {};

TEST_P(StraddledRead, TakesEachByteFromWhereTheWindowShowsIt) {
  const auto& [Case, Software] = GetParam();
  StraddlePc S(Software);
  ASSERT_TRUE(S.Ok);
  const std::vector<uint8_t> Want = Pattern(9);
  for (uint32_t I = 0; I < kBlockBytes; ++I)
    *pc::HostAt(kBlockAt + I) = Want[I];
  EXPECT_EQ(Case.Take(S), Want);
}

INSTANTIATE_TEST_SUITE_P(
    Moves, StraddledRead,
    ::testing::Combine(::testing::Values(ReadCase{"FileWrite",
                                                  [](StraddlePc& S) {
                                                    pc::File F;
                                                    pc::FileCreate(F, "page.dat", kBlockBytes);
                                                    pc::FileWrite(F, S.Block);
                                                    pc::FileClose(F);
                                                    return testfiles::ReadBytes("page.dat");
                                                  }},
                                         ReadCase{"FileWriteAt",
                                                  [](StraddlePc& S) {
                                                    pc::File F;
                                                    pc::FileCreate(F, "page.dat", kBlockBytes);
                                                    pc::FileWriteAt(F, 1, S.Block);
                                                    pc::FileClose(F);
                                                    const std::vector<uint8_t> File =
                                                        testfiles::ReadBytes("page.dat");
                                                    return std::vector<uint8_t>(
                                                        File.begin() + kBlockBytes, File.end());
                                                  }},
                                         ReadCase{"CopyFromFar",
                                                  [](StraddlePc& S) {
                                                    std::vector<uint8_t> V(kBlockBytes);
                                                    pc::CopyFromFar(V.data(), S.Block, kBlockBytes);
                                                    return V;
                                                  }},
                                         ReadCase{"CopyFar",
                                                  [](StraddlePc& S) {
                                                    pc::CopyFar(S.Source, S.Block, kBlockBytes);
                                                    return BytesAt(S.Source);
                                                  }}),
                       ::testing::Bool()),
    [](const auto& I) {
      return std::string(std::get<0>(I.param).Name) +
             (std::get<1>(I.param) ? "Software" : "Hardware");
    });

// A record whose offset passes FFFFh goes on at offset 0 of its segment, as a
// copy's does, whichever of the file routines moves it; the memory that
// follows the segment in linear order is left alone.
constexpr pc::FarBytes kAt = pc::FarBytes::Make(0x2000, 0xF000);
constexpr uint32_t kRecord = 0x2000;

TEST(FileRecords, WrapInsideTheirSegment) {
  struct Case {
    const char* Name;
    void (*Read)(pc::File& F);  // record 0 into kAt
    void (*Write)(pc::File& F); // kAt to record 0
  } const Cases[] = {
      {"after a seek",
       [](pc::File& F) {
         pc::FileSeek(F, 0);
         pc::FileRead(F, kAt);
       },
       [](pc::File& F) {
         pc::FileSeek(F, 0);
         pc::FileWrite(F, kAt);
       }},
      {"at a record", [](pc::File& F) { pc::FileReadAt(F, 0, kAt); },
       [](pc::File& F) { pc::FileWriteAt(F, 0, kAt); }},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    testpc::ScopedPc Pc;
    std::vector<uint8_t> Want(kRecord);
    for (uint32_t I = 0; I < kRecord; ++I)
      Want[I] = uint8_t(I * 11 + (I >> 8));
    for (uint32_t L = 0x30000; L < 0x32000; ++L)
      *pc::HostAt(L) = 0xEE;
    pc::File F;
    pc::FileCreate(F, "page.dat", uint16_t(kRecord));
    pc::FileWrite(F, Want.data());
    C.Read(F);
    uint32_t Placed = 0, Untouched = 0;
    for (uint32_t I = 0; I < kRecord; ++I)
      Placed += *pc::HostAt(pc::Linear(kAt.Seg, uint16_t(kAt.Ofs + I))) == Want[I];
    for (uint32_t L = 0x30000; L < 0x32000; ++L)
      Untouched += *pc::HostAt(L) == 0xEE;
    EXPECT_EQ(Placed, kRecord) << "read";
    EXPECT_EQ(Untouched, 0x2000u) << "the segment after the record's";
    // Back again from the wrapped place, over a record of other bytes.
    pc::FileSeek(F, 0);
    pc::FileWrite(F, std::vector<uint8_t>(kRecord, 0).data());
    C.Write(F);
    pc::FileClose(F);
    EXPECT_EQ(testfiles::ReadBytes("page.dat"), Want) << "written";
  }
}

// The offsets of a copy's source and destination each wrap inside their own
// segment, as the processor's string instructions wrap SI and DI: the bytes
// past FFFFh come from and go to offset 0 of the same segment, and the memory
// that follows the segment in linear order is left alone.
TEST(CopyFar, WrapsTheSourceAndTheDestinationEachInsideItsSegment) {
  struct Case {
    const char* Name;
    uint16_t FromSeg, FromOfs, ToSeg, ToOfs;
  } const Cases[] = {
      {"source wraps", 0x2000, 0xFF00, 0x5000, 0x0100},
      {"destination wraps", 0x2000, 0x0100, 0x5000, 0xFF80},
      {"both wrap", 0x2000, 0xFFF0, 0x5000, 0xFE00},
  };
  constexpr uint32_t kBytes = 0x300;
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    testpc::ScopedPc Pc;
    for (uint32_t I = 0; I < 0x20000; ++I) {
      *pc::HostAt(0x20000 + I) = uint8_t(I * 7 + (I >> 8));
      *pc::HostAt(0x50000 + I) = 0xEE;
    }
    pc::CopyFar(pc::FarBytes::Make(C.ToSeg, C.ToOfs), pc::FarBytes::Make(C.FromSeg, C.FromOfs),
                kBytes);
    uint32_t Moved = 0, Untouched = 0;
    for (uint32_t I = 0; I < kBytes; ++I) {
      const uint8_t Want = *pc::HostAt(pc::Linear(C.FromSeg, uint16_t(C.FromOfs + I)));
      Moved += *pc::HostAt(pc::Linear(C.ToSeg, uint16_t(C.ToOfs + I))) == Want;
    }
    for (uint32_t L = 0x60000; L < 0x70000; ++L)
      Untouched += *pc::HostAt(L) == 0xEE;
    EXPECT_EQ(Moved, kBytes);
    EXPECT_EQ(Untouched, 0x10000u) << "the segment after the destination's";
  }
}

} // namespace
