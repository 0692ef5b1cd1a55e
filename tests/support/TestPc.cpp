/*
 * Runs an emulated PC with the whole process moved into a temporary folder, so ScopedPc objects
 * may nest but not otherwise overlap.
 */
#include "tests/support/TestPc.h"

#include "pc/Console.h"

namespace testpc {

pc::MachineProfile TestProfile() {
  pc::MachineProfile P;
  P.Turbo = true;
  P.CaptureConsole = true;
  P.RandomSeed = 12345;
  return P;
}

ScopedPc::ScopedPc(const pc::MachineProfile& P) {
  OldDir = std::filesystem::current_path();
  Dir = testfiles::MakeTempFolder("tavemor-test-");
  std::filesystem::current_path(Dir);
  pc::PowerOn(P);
}

ScopedPc::~ScopedPc() {
  pc::PowerOff();
  // Some systems refuse to remove a process's current directory.
  std::filesystem::current_path(OldDir);
  // Taking the error code keeps a failed removal from throwing out of the destructor.
  std::error_code Ec;
  std::filesystem::remove_all(Dir, Ec);
}

std::vector<std::string> ConsoleLines() {
  std::vector<std::string> Lines;
  const std::string& T = pc::ConsoleText();
  size_t Start = 0;
  // "a\n\nb\n" gives "a", "", "b": after the final line end Start equals the size, so no empty
  // line follows.
  while (Start < T.size()) {
    size_t End = T.find('\n', Start);
    if (End == std::string::npos) {
      Lines.push_back(T.substr(Start));
      break;
    }
    Lines.push_back(T.substr(Start, End - Start));
    Start = End + 1;
  }
  return Lines;
}

pc::RegisterSet CallEms(uint16_t AX, uint16_t BX, uint16_t DX) {
  pc::RegisterSet R{};
  R.AX = AX;
  R.BX = BX;
  R.DX = DX;
  pc::Intr(0x67, R);
  return R;
}

} // namespace testpc
