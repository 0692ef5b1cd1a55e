// INT as the machine does it: the vector table in emulated memory holds a
// segment:offset, and the routine bound to that linear address runs. The host
// side only maps addresses to routines; which vector points where is all in
// the PC's memory, so a program may read or change it as on the real machine.
#include "platform/Interrupt.h"

#include "platform/Devices.h"
#include "platform/FarPtr.h"
#include "platform/MemoryMap.h"

#include <cstring>
#include <unordered_map>

namespace pc {

namespace {

struct InterruptState {
  std::unordered_map<uint32_t, InterruptRoutine> Routines; // linear address -> routine
};

InterruptState Ints;

// The BIOS stub's IRET: returns at once, registers untouched.
void Iret(RegisterSet&) {}

uint16_t ReadWord(uint32_t L) {
  uint16_t W;
  std::memcpy(&W, HostAt(L), 2);
  return W;
}

void WriteWord(uint32_t L, uint16_t W) {
  std::memcpy(HostAt(L), &W, 2);
}

} // namespace

void InterruptPowerOn() {
  Ints = InterruptState{};
  Ints.Routines[Linear(kBiosSeg, kBiosIretOfs)] = Iret;
  for (int I = 0; I < 256; ++I)
    SetVector(uint8_t(I), kBiosSeg, kBiosIretOfs);
}

void Intr(uint8_t IntNo, RegisterSet& Regs) {
  uint16_t Seg, Ofs;
  GetVector(IntNo, Seg, Ofs);
  auto It = Ints.Routines.find(Linear(Seg, Ofs));
  if (It == Ints.Routines.end()) return;
  It->second(Regs);
}

void BindRoutine(uint16_t Seg, uint16_t Ofs, InterruptRoutine Routine) {
  Ints.Routines[Linear(Seg, Ofs)] = Routine;
}

void SetVector(uint8_t IntNo, uint16_t Seg, uint16_t Ofs) {
  uint32_t L = kVectorTable + uint32_t(IntNo) * 4;
  WriteWord(L, Ofs);
  WriteWord(L + 2, Seg);
}

void GetVector(uint8_t IntNo, uint16_t& Seg, uint16_t& Ofs) {
  uint32_t L = kVectorTable + uint32_t(IntNo) * 4;
  Ofs = ReadWord(L);
  Seg = ReadWord(L + 2);
}

} // namespace pc
