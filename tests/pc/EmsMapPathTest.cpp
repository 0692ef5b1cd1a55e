// The map function's short path against the whole interrupt: one seeded
// sequence of requests (maps that change a window and maps that do not, an
// unmap, closed and unknown handles, bad pages, a fault set for the function,
// the vector pointed elsewhere and back) runs once through Intr and once
// through IntrEmsMap on fresh PCs of each mapping kind, and every step leaves
// the same registers (the status, and the others as the call gave them), the
// same call counts and the same windows.
#include "pc/EmsMapPath.h"

#include "pc/EmsBoard.h"
#include "pc/Interrupt.h"
#include "tests/support/TestPc.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

using pc::RegisterSet;

constexpr uint8_t kEms = 0x67;
constexpr uint16_t kOtherSeg = 0x0060, kOtherOfs = 0x0010;

struct Step {
  RegisterSet Regs;
  uint32_t MapCalls;
  uint32_t OtherCalls;
  std::vector<uint16_t> Shown;
};

uint32_t OtherCalls = 0;
void OtherDriver(RegisterSet& R) {
  ++OtherCalls;
  R.SetAH(0x84);
}

// The requests of one seed, each made through Short or through Intr.
std::vector<Step> Requests(bool Software, bool Short) {
  pc::MachineProfile P = testpc::TestProfile();
  P.Ems.Software = Software;
  testpc::ScopedPc Pc(P);
  OtherCalls = 0;
  pc::BindRoutine(kOtherSeg, kOtherOfs, OtherDriver);
  uint16_t DriverSeg = 0, DriverOfs = 0;
  pc::GetVector(kEms, DriverSeg, DriverOfs);
  const uint16_t A = testpc::CallEms(0x4300, 6).DX;
  const uint16_t B = testpc::CallEms(0x4300, 3).DX;
  std::mt19937 Gen(67);
  std::vector<Step> Steps;
  for (int I = 0; I < 3000; ++I) {
    const uint32_t Kind = Gen() % 100;
    if (Kind == 0) testpc::CallEms(0x4500, 0, B); // B closes: later maps of it fail
    if (Kind == 1) pc::EmsSetFault(0x44, 0x80, Gen() % 4);
    if (Kind == 2) pc::EmsSetFault(0, 0, 0);
    if (Kind == 3) pc::SetVector(kEms, kOtherSeg, kOtherOfs);
    if (Kind == 4) pc::SetVector(kEms, DriverSeg, DriverOfs);
    RegisterSet R{};
    R.SetAH(0x44);
    // Mostly the few pages of handle A over two windows, so that most maps
    // find their page shown.
    R.SetAL(uint8_t(Gen() % 12 == 0 ? 4 + Gen() % 3 : Gen() % 2));
    R.BX = uint16_t(Gen() % 16 == 0 ? (Gen() % 2 ? 0xFFFF : 6 + Gen() % 3) : Gen() % 3);
    const uint32_t H = Gen() % 20;
    R.DX = uint16_t(H == 0 ? B : H == 1 ? 200 : H == 2 ? 0 : A);
    if (Short)
      R.SetAH(pc::IntrEmsMap(R.AL(), R.BX, R.DX));
    else
      pc::Intr(kEms, R);
    Step S{R, pc::EmsCallCount(0x44), OtherCalls, {}};
    for (uint16_t Phys = 0; Phys < 4; ++Phys)
      S.Shown.push_back(pc::EmsMappedPage(Phys));
    Steps.push_back(S);
  }
  return Steps;
}

bool SameRegs(const RegisterSet& X, const RegisterSet& Y) {
  return X.AX == Y.AX && X.BX == Y.BX && X.CX == Y.CX && X.DX == Y.DX && X.BP == Y.BP &&
         X.SI == Y.SI && X.DI == Y.DI && X.DS == Y.DS && X.ES == Y.ES && X.Flags == Y.Flags;
}

class EmsMapPath : public testing::TestWithParam<bool> {};

TEST_P(EmsMapPath, AnswersAsTheWholeInterruptAfterEveryRequest) {
  const std::vector<Step> Want = Requests(GetParam(), false);
  const std::vector<Step> Have = Requests(GetParam(), true);
  ASSERT_EQ(Have.size(), Want.size());
  int Unchanged = 0;
  for (size_t I = 0; I < Want.size(); ++I) {
    ASSERT_TRUE(SameRegs(Have[I].Regs, Want[I].Regs)) << "step " << I;
    ASSERT_EQ(Have[I].MapCalls, Want[I].MapCalls) << "step " << I;
    ASSERT_EQ(Have[I].OtherCalls, Want[I].OtherCalls) << "step " << I;
    ASSERT_EQ(Have[I].Shown, Want[I].Shown) << "step " << I;
    Unchanged += I > 0 && Want[I].Regs.AH() == 0 && Want[I].Shown == Want[I - 1].Shown;
  }
  // The run must really take the short path often, and the others too.
  EXPECT_GT(Unchanged, 200);
  EXPECT_GT(Want.back().OtherCalls, 10u);
}

pc::RegisterSet Received;
void RecordingHandler(RegisterSet& R) {
  Received = R;
  R.SetAH(0x8A);
}

// A handler hooked in front of the driver is given the call as the interrupt
// gives it: function 44h, the physical page in AL, the logical page in BX and
// the handle in DX, every other register 0; its status is the answer.
TEST(EmsMapLongPath, AnotherHandlerReceivesTheMapsRegisters) {
  testpc::ScopedPc Pc;
  pc::BindRoutine(kOtherSeg, kOtherOfs, RecordingHandler);
  pc::SetVector(kEms, kOtherSeg, kOtherOfs);
  Received = RegisterSet{};
  EXPECT_EQ(pc::IntrEmsMap(3, 0x1234, 0x0056), 0x8A);
  RegisterSet Want{};
  Want.SetAH(0x44);
  Want.SetAL(3);
  Want.BX = 0x1234;
  Want.DX = 0x0056;
  EXPECT_TRUE(SameRegs(Received, Want))
      << std::hex << "AX " << Received.AX << " BX " << Received.BX << " DX " << Received.DX;
}

INSTANTIATE_TEST_SUITE_P(Mappings, EmsMapPath, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& Info) {
                           return std::string(Info.param ? "Software" : "Hardware");
                         });

} // namespace
