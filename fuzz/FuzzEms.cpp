// The EMS driver behind interrupt 67h, called as a program may call it: the
// input's first bytes choose the board (version 3.2 or 4.0, hardware or
// software mapping, the windows, 1 to 2048 pages and how many are free), the
// rest a sequence of calls with their registers, and writes through the
// windows between them. After every call EmsWatch holds the driver to its
// promises; any broken one aborts with its message, and the sanitizers catch
// a read or write beyond the PC's memory or the board's.
#include "fuzz/EmsWatch.h"
#include "fuzz/StepStats.h"
#include "pc/FarPtr.h"
#include "pc/Interrupt.h"
#include "pc/Machine.h"
#include "pc/MemoryMap.h"
#include "tests/support/ProofModel.h"
#include "tests/support/TestPc.h"

#include <cstdio>
#include <cstdlib>

namespace {

constexpr int kMaxCalls = 4000;
constexpr uint8_t kEmsVector = 0x67;

// The board of the input's first choices.
pc::MachineProfile BoardFor(proof::Choices& C) {
  pc::MachineProfile P = testpc::TestProfile();
  const uint32_t Shape = C.Below(16);
  P.Ems.Version = (Shape & 1) != 0 ? 0x40 : 0x32;
  P.Ems.Software = (Shape & 2) != 0;
  switch (Shape >> 2) {
  case 0: // the page frame alone
    P.Ems.ConvPageCount = 0;
    break;
  case 1: // six windows: two above A000h beside the frame's four
    P.Ems.ConvPageSeg = 0xC000;
    P.Ems.ConvPageCount = 2;
    break;
  case 2: // the default board: 24 windows over conventional memory
    break;
  default: // a frame off the banks' bounds, which only copies can serve
    P.Ems.FrameSeg = 0xD100;
    P.Ems.ConvPageSeg = 0xC000;
    P.Ems.ConvPageCount = 2;
    break;
  }
  // Mostly small boards, whose memory is quick to clear at every power-on.
  const uint32_t Most = C.Below(4) == 0 ? pc::kMaxEmsPages : 64;
  P.Ems.TotalPages = uint16_t(1 + C.Below(Most));
  P.Ems.FreePages = uint16_t(C.Below(P.Ems.TotalPages + 1u));
  return P;
}

uint16_t Word(proof::Choices& C) {
  return uint16_t(C.Below(0x10000));
}

// A handle: mostly an open one, else any number.
uint16_t Handle(proof::Choices& C, const emsfuzz::EmsWatch& W) {
  const auto& Open = W.OpenHandles();
  if (C.Below(8) != 0) return Open[C.Below(uint32_t(Open.size()))];
  return C.Below(4) != 0 ? uint16_t(C.Below(256)) : Word(C);
}

// A page count for 43h: a few, all that are free, any up to the board's
// limit, or any number.
uint16_t Count(proof::Choices& C, const emsfuzz::EmsWatch& W) {
  switch (C.Below(4)) {
  case 0:
    return uint16_t(C.Below(17));
  case 1:
    return W.FreePages();
  case 2:
    return uint16_t(C.Below(pc::kMaxEmsPages + 1u));
  default:
    return Word(C);
  }
}

// The registers of the next call. Every register the call does not use
// holds a value of the input, which the driver must leave as it is.
pc::RegisterSet NextCall(proof::Choices& C, const emsfuzz::EmsWatch& W) {
  pc::RegisterSet R{};
  R.CX = Word(C);
  R.BP = R.SI = R.DS = R.CX;
  R.Flags = uint16_t(C.Below(2));
  const uint32_t Windows = uint32_t(W.Windows().size());
  switch (C.Below(11)) {
  case 0:
    R.AX = 0x4000;
    break;
  case 1:
    R.AX = 0x4100;
    break;
  case 2:
    R.AX = 0x4200;
    break;
  case 3:
    R.AX = 0x4300;
    R.BX = Count(C, W);
    break;
  case 4:
  case 5:
  case 6: {
    R.DX = Handle(C, W);
    R.AX = uint16_t(0x4400 | (C.Below(8) != 0 ? C.Below(Windows + 1) : C.Below(256)));
    const uint32_t Pages = W.PagesOf(R.DX);
    const uint32_t How = C.Below(8);
    R.BX = How == 0 ? 0xFFFF : How == 1 ? Word(C) : uint16_t(C.Below(Pages + 1));
    break;
  }
  case 7:
    R.AX = 0x4500;
    R.DX = Handle(C, W);
    break;
  case 8:
    R.AX = 0x4600;
    break;
  case 9:
    R.AX = uint16_t(0x5800 | (C.Below(4) != 0 ? C.Below(2) : C.Below(256)));
    R.ES = Word(C);
    R.DI = Word(C);
    break;
  default: // any function with any registers
    R.AX = Word(C);
    R.BX = Word(C);
    R.DX = Word(C);
    R.ES = Word(C);
    R.DI = Word(C);
    break;
  }
  return R;
}

// A program's write through a window, which a copying board must keep.
void WriteThroughWindow(proof::Choices& C, const emsfuzz::EmsWatch& W) {
  const uint32_t L = W.Windows()[C.Below(uint32_t(W.Windows().size()))];
  const uint32_t At = C.Below(pc::kBankBytes);
  *pc::HostAt(L + At) = uint8_t(C.Below(256));
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzzstats::PrintStepsAtExit("ems_calls");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  proof::Choices C(Data, Size);
  const pc::MachineProfile P = BoardFor(C);
  pc::PowerOn(P);
  emsfuzz::EmsWatch W(P);
  for (int I = 0; I < kMaxCalls && !C.Exhausted(); ++I) {
    if (C.Below(8) == 0) {
      WriteThroughWindow(C, W);
      continue;
    }
    // An array that 5800h wrote over the vector table is the program's own
    // mistake: the vector is put back before the next call.
    pc::SetVector(kEmsVector, pc::kEmsDriverSeg, pc::kEmsDriverEntry);
    const pc::RegisterSet In = NextCall(C, W);
    fuzzstats::AddSteps(1);
    pc::RegisterSet Out = In;
    pc::Intr(kEmsVector, Out);
    if (const std::string Why = W.Check(In, Out); !Why.empty()) {
      std::fprintf(stderr, "broken promise of the EMS driver: %s\n", Why.c_str());
      std::abort();
    }
  }
  pc::PowerOff();
  return 0;
}
