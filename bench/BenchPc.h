// The setting every benchmark of the manager runs in: a temporary working
// folder of its own, a PC powered on in it and the manager started, all
// undone afterwards in the reverse order.
#pragma once

#include "pc/Machine.h"
#include "vmem/VirtMem.h"

#include <filesystem>
#include <random>
#include <string>

namespace benchpc {

// The default PC of the benchmarks: turbo, a captured console, a fixed seed.
inline pc::MachineProfile Profile() {
  pc::MachineProfile P;
  P.Turbo = true;
  P.CaptureConsole = true;
  P.RandomSeed = 1;
  return P;
}

// A new temporary folder made the working folder; the destructor returns to
// the old one and removes the new one with all it holds.
struct Folder {
  Folder() {
    OldDir = std::filesystem::current_path();
    std::random_device Rd;
    do
      Dir = std::filesystem::temp_directory_path() / ("tavemor-bench-" + std::to_string(Rd()));
    while (!std::filesystem::create_directory(Dir));
    std::filesystem::current_path(Dir);
  }
  ~Folder() {
    std::filesystem::current_path(OldDir);
    std::error_code Ec;
    std::filesystem::remove_all(Dir, Ec);
  }
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;

  std::filesystem::path Dir, OldDir;
};

// P powered on in a Folder of its own and the manager started on it, with
// conventional frames only when NoEms; the destructor shuts both down.
struct StartedManager {
  explicit StartedManager(const pc::MachineProfile& P = Profile(), bool NoEms = true) {
    pc::PowerOn(P);
    VirtMem::InitVirtual(NoEms);
  }
  ~StartedManager() {
    VirtMem::DoneVirtual();
    pc::PowerOff();
  }
  StartedManager(const StartedManager&) = delete;
  StartedManager& operator=(const StartedManager&) = delete;

  Folder Work; // made before the PC and removed after it
};

} // namespace benchpc
