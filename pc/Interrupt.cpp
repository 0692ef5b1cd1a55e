// INT as the machine does it: the vector table in emulated memory holds a
// segment:offset, and the routine bound to that linear address runs. The host
// side only maps addresses to routines; which vector points where is all in
// the PC's memory, so a program may read or change it as on the real machine.
#include "pc/Interrupt.h"

#include "pc/Devices.h"
#include "pc/FarPtr.h"
#include "pc/MemoryMap.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace pc {

namespace {

// A PC binds a handful of routines (the BIOS stub, DOS, a driver or two); a
// short flat table finds one faster than any hashing.
constexpr int kMaxRoutines = 16;

struct Binding {
  uint32_t Linear;
  InterruptRoutine Routine;
};

struct InterruptState {
  Binding Routines[kMaxRoutines];
  int Count;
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
  BindRoutine(kBiosSeg, kBiosIretOfs, Iret);
  for (int I = 0; I < 256; ++I)
    SetVector(uint8_t(I), kBiosSeg, kBiosIretOfs);
}

void Intr(uint8_t IntNo, RegisterSet& Regs) {
  uint16_t Seg, Ofs;
  GetVector(IntNo, Seg, Ofs);
  const uint32_t L = Linear(Seg, Ofs);
  for (int I = Ints.Count - 1; I >= 0; --I) {
    if (Ints.Routines[I].Linear == L) {
      Ints.Routines[I].Routine(Regs);
      return;
    }
  }
}

void BindRoutine(uint16_t Seg, uint16_t Ofs, InterruptRoutine Routine) {
  const uint32_t L = Linear(Seg, Ofs);
  for (int I = 0; I < Ints.Count; ++I) {
    if (Ints.Routines[I].Linear == L) {
      Ints.Routines[I].Routine = Routine;
      return;
    }
  }
  if (Ints.Count == kMaxRoutines) {
    std::fprintf(stderr, "Interrupts: more than %d routines bound\n", kMaxRoutines);
    std::abort();
  }
  Ints.Routines[Ints.Count++] = Binding{L, Routine};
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
