// A fresh emulated PC for each test, in a fresh temporary working folder, with
// a virtual clock, a captured console and a recorded speaker.
#pragma once

#include "pc/Interrupt.h"
#include "pc/Machine.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace testpc {

// The profile that tests start from: the default PC, turbo, captured console,
// fixed random seed.
pc::MachineProfile TestProfile();

// Powers the PC on in a new temporary folder; the destructor powers it off,
// returns to the old folder and removes the new one.
struct ScopedPc {
  explicit ScopedPc(const pc::MachineProfile& P = TestProfile());
  ~ScopedPc();
  ScopedPc(const ScopedPc&) = delete;
  ScopedPc& operator=(const ScopedPc&) = delete;

  std::filesystem::path Dir;
  std::filesystem::path OldDir;
};

// Interrupt 67h with AX, BX and DX as given and every other register 0: the
// registers as the driver leaves them.
pc::RegisterSet CallEms(uint16_t AX, uint16_t BX = 0, uint16_t DX = 0);

// The captured console split at line ends (a last line without one included).
std::vector<std::string> ConsoleLines();

// A fixture that powers on TestProfile() adjusted by Adjust() before each test.
class PcTest : public ::testing::Test {
protected:
  virtual void Adjust(pc::MachineProfile&) {}
  void SetUp() override {
    pc::MachineProfile P = TestProfile();
    Adjust(P);
    Pc_ = std::make_unique<ScopedPc>(P);
  }
  void TearDown() override { Pc_.reset(); }
  std::unique_ptr<ScopedPc> Pc_;
};

} // namespace testpc
