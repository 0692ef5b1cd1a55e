// The software-interrupt service: registers, the vector table, and INT.
#pragma once

#include <cstdint>

namespace pc {

struct RegisterSet {
  uint16_t AX, BX, CX, DX, BP, SI, DI, DS, ES, Flags;

  uint8_t AH() const { return uint8_t(AX >> 8); }
  uint8_t AL() const { return uint8_t(AX); }
  void SetAH(uint8_t V) { AX = uint16_t((AX & 0x00FF) | (V << 8)); }
  void SetAL(uint8_t V) { AX = uint16_t((AX & 0xFF00) | V); }
  uint8_t BH() const { return uint8_t(BX >> 8); }
  uint8_t BL() const { return uint8_t(BX); }
  void SetBH(uint8_t V) { BX = uint16_t((BX & 0x00FF) | (V << 8)); }
  void SetBL(uint8_t V) { BX = uint16_t((BX & 0xFF00) | V); }
};

// Flags bit 0, the carry flag.
inline constexpr uint16_t kCarryFlag = 0x0001;

// Looks vector IntNo up in the table at 0000:0000 and runs the host routine
// bound to the address it holds, as an INT instruction would; every field of
// Regs is written back. A vector at an address with no routine returns at once.
void Intr(uint8_t IntNo, RegisterSet& Regs);

// A host routine that stands for the machine code at one real-mode address.
using InterruptRoutine = void (*)(RegisterSet& Regs);

// Platform use: binds Routine to Seg:Ofs, and points vector IntNo at Seg:Ofs.
void BindRoutine(uint16_t Seg, uint16_t Ofs, InterruptRoutine Routine);
void SetVector(uint8_t IntNo, uint16_t Seg, uint16_t Ofs);
void GetVector(uint8_t IntNo, uint16_t& Seg, uint16_t& Ofs);

} // namespace pc
