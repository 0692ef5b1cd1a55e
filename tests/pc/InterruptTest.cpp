// INT through the vector table in emulated memory, and DOS behind 21h.
#include "pc/Interrupt.h"
#include "pc/FarPtr.h"
#include "pc/MemoryMap.h"
#include "tests/support/TestPc.h"

#include <cstring>

namespace {

// Each test binds routines to addresses, points a vector at them through SetVector, raw table
// bytes or INT 21h, and then calls Intr on a register set from Filled(). Stamp and SecondStamp
// leave different traces in the registers, so a test can tell which one ran, and Same shows that
// nothing ran. The fixture leaves out the EMS board because its driver takes over vector 67h,
// which the first test expects at the BIOS stub. The last test stands outside the fixture and uses
// a PC with the board to see that hook.
class InterruptTest : public testpc::PcTest {
protected:
  void Adjust(pc::MachineProfile& P) override { P.Ems.Installed = false; }
};

// Every register gets its own value, so a swapped or lost one shows up. The flags start at 0x0002,
// with carry clear, so a carry seen later was set by the call.
pc::RegisterSet Filled() {
  return pc::RegisterSet{0x1111, 0x2222, 0x3333, 0x4444, 0x5555,
                         0x6666, 0x7777, 0x8888, 0x9999, 0x0002};
}

// The comparison is bytewise and covers the flags too; padding inside RegisterSet would make equal
// sets differ.
bool Same(const pc::RegisterSet& A, const pc::RegisterSet& B) {
  return std::memcmp(&A, &B, sizeof A) == 0;
}

// A routine that shows it ran by changing every register.
void Stamp(pc::RegisterSet& R) {
  // Adding to AX instead of storing a constant proves that the caller's value came in: 0x1111
  // becomes 0x1112. CX copied from DX shows the same for a second register.
  R.AX = uint16_t(R.AX + 1);
  R.BX = 0xB0B0;
  R.CX = R.DX;
  R.BP = 1;
  R.SI = 2;
  R.DI = 3;
  R.DS = 4;
  R.ES = 5;
  R.Flags |= pc::kCarryFlag;
}

// Only AX changes, so a BX still at 0x2222 afterwards proves that Stamp did not run as well.
void SecondStamp(pc::RegisterSet& R) {
  R.AX = 0xEEEE;
}

TEST_F(InterruptTest, EveryVectorButDosPointsAtTheBiosStub) {
  for (int I = 0; I < 256; ++I) {
    // DOS answers at 21h, so that vector has its own target.
    if (I == 0x21) continue;
    uint16_t Seg, Ofs;
    pc::GetVector(uint8_t(I), Seg, Ofs);
    EXPECT_EQ(Seg, pc::kBiosSeg) << I;
    EXPECT_EQ(Ofs, pc::kBiosIretOfs) << I;
  }
}

TEST_F(InterruptTest, TheVectorTableLiesInMemoryAsOffsetThenSegment) {
  pc::SetVector(0x60, 0x1234, 0x5678);
  // A vector takes four bytes, so number 0x60 starts 0x180 bytes into the table. Both words are
  // little-endian: offset 0x5678 is stored as 78 56.
  const uint8_t* V = pc::HostAt(pc::kVectorTable + 0x60 * 4);
  EXPECT_EQ(V[0], 0x78);
  EXPECT_EQ(V[1], 0x56);
  EXPECT_EQ(V[2], 0x34);
  EXPECT_EQ(V[3], 0x12);
}

TEST_F(InterruptTest, AnUnclaimedVectorReturnsAtOnce) {
  pc::RegisterSet R = Filled();
  pc::Intr(0x60, R);
  EXPECT_TRUE(Same(R, Filled()));
}

TEST_F(InterruptTest, IntrRunsTheRoutineAtTheVectorsAddress) {
  pc::BindRoutine(0x2000, 0x0010, Stamp);
  pc::SetVector(0x60, 0x2000, 0x0010);
  pc::RegisterSet R = Filled();
  pc::Intr(0x60, R);
  EXPECT_EQ(R.AX, 0x1112);
  EXPECT_EQ(R.BX, 0xB0B0);
  EXPECT_EQ(R.CX, 0x4444);
  EXPECT_EQ(R.ES, 5);
  EXPECT_TRUE(R.Flags & pc::kCarryFlag);
}

TEST_F(InterruptTest, TheRoutineIsFoundByLinearAddress) {
  pc::BindRoutine(0x2000, 0x0010, Stamp);
  // 0x2000 * 16 + 0x10 and 0x2001 * 16 + 0 are both 0x20010.
  pc::SetVector(0x60, 0x2001, 0x0000); // the same linear address, another segment
  pc::RegisterSet R = Filled();
  pc::Intr(0x60, R);
  EXPECT_EQ(R.BX, 0xB0B0);
}

TEST_F(InterruptTest, APatchedVectorTableRedirectsTheInterrupt) {
  pc::BindRoutine(0x2000, 0x0010, Stamp);
  pc::BindRoutine(0x3000, 0x0020, SecondStamp);
  pc::SetVector(0x60, 0x2000, 0x0010);
  // As a program would: four bytes written straight into the table.
  const uint8_t NewVector[4] = {0x20, 0x00, 0x00, 0x30};
  // The bytes read as offset 0x0020, segment 0x3000. SetVector is bypassed, so Intr has to read
  // the table at the call and not rely on a copy kept elsewhere.
  std::memcpy(pc::HostAt(pc::kVectorTable + 0x60 * 4), NewVector, 4);
  pc::RegisterSet R = Filled();
  pc::Intr(0x60, R);
  EXPECT_EQ(R.AX, 0xEEEE);
  EXPECT_EQ(R.BX, 0x2222);
}

TEST_F(InterruptTest, AVectorAtAnAddressWithNoRoutineReturnsAtOnce) {
  pc::BindRoutine(0x2000, 0x0010, Stamp);
  // One byte past the bound routine: only an exact address match may run it.
  pc::SetVector(0x60, 0x2000, 0x0011);
  pc::RegisterSet R = Filled();
  pc::Intr(0x60, R);
  EXPECT_TRUE(Same(R, Filled()));
}

TEST_F(InterruptTest, DosGetVectorAnswersInEsBx) {
  pc::SetVector(0x67, 0xC800, 0x0123);
  pc::RegisterSet R = Filled();
  // AH = 35h asks for a vector and AL = 67h names it.
  R.AX = 0x3567;
  pc::Intr(0x21, R);
  EXPECT_EQ(R.ES, 0xC800);
  EXPECT_EQ(R.BX, 0x0123);
  EXPECT_EQ(R.AX, 0x3567);
  EXPECT_FALSE(R.Flags & pc::kCarryFlag);
  EXPECT_EQ(R.CX, 0x3333);
  EXPECT_EQ(R.DS, 0x8888);
}

TEST_F(InterruptTest, DosSetVectorTakesDsDx) {
  pc::BindRoutine(0x2000, 0x0010, Stamp);
  pc::RegisterSet R = Filled();
  // AH = 25h sets the vector in AL, here 60h, from DS:DX.
  R.AX = 0x2560;
  R.DS = 0x2000;
  R.DX = 0x0010;
  pc::Intr(0x21, R);
  uint16_t Seg, Ofs;
  pc::GetVector(0x60, Seg, Ofs);
  EXPECT_EQ(Seg, 0x2000);
  EXPECT_EQ(Ofs, 0x0010);
  pc::RegisterSet S = Filled();
  pc::Intr(0x60, S);
  EXPECT_EQ(S.BX, 0xB0B0);
}

TEST_F(InterruptTest, DosFailsAnUnknownFunctionWithCarryAndCodeOne) {
  for (uint16_t Ah : {0x00, 0x30, 0x3C, 0x4C, 0xFF}) {
    pc::RegisterSet R = Filled();
    R.AX = uint16_t(Ah << 8);
    // Cleared first, so that the carry can only come from the failed call.
    R.Flags = 0;
    pc::Intr(0x21, R);
    EXPECT_EQ(R.AX, 1) << Ah;
    EXPECT_TRUE(R.Flags & pc::kCarryFlag) << Ah;
  }
}

TEST(InterruptEms, TheDriverHooksInterrupt67hAtItsHeader) {
  testpc::ScopedPc Pc;
  pc::RegisterSet R{};
  R.AX = 0x3567;
  pc::Intr(0x21, R);
  EXPECT_EQ(R.ES, pc::kEmsDriverSeg);
  // A DOS device header holds the driver's name at offset 0x0A, which is where programs look to
  // detect EMS.
  EXPECT_EQ(std::memcmp(pc::HostAt(pc::Linear(R.ES, 0x0A)), "EMMXXXX0", 8), 0);
}

} // namespace
