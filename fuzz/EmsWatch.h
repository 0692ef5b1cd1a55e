// What the EMS fuzz target holds the driver to, watched from outside the
// board: the handles as the driver's answers opened and closed them, and the
// banks of the PC's address space.
//
// After every call of interrupt 67h:
//  - AH is a status of the interface: 00h or 80h to 8Fh;
//  - every register that the function does not answer in keeps its value;
//  - the handles open are the ones that the answers opened (43h) and did not
//    close (45h), each with the pages it asked for, and no board page serves
//    two of them;
//  - a 42h answer counts the board's pages, and its free pages are those
//    that no open handle holds;
//  - every bank of the address space shows the PC's own memory, or, only
//    where a window lies and only under hardware mapping, a page of an open
//    handle: the one the board says the window shows; below FlatLimit every
//    bank shows the PC's own memory.
#pragma once

#include "pc/Interrupt.h"
#include "pc/Machine.h"

#include <cstdint>
#include <string>
#include <vector>

namespace emsfuzz {

class EmsWatch {
public:
  // REQUIRES: the PC is powered on with P, whose board is installed.
  explicit EmsWatch(const pc::MachineProfile& P);
  // The driver's answer Out to the call In: empty when every promise above
  // holds, else what broke.
  std::string Check(const pc::RegisterSet& In, const pc::RegisterSet& Out);
  // Open handles as the answers left them, and their pages, for the choice
  // of the next call's registers.
  const std::vector<uint16_t>& OpenHandles() const { return Open_; }
  uint16_t PagesOf(uint16_t Handle) const;
  uint16_t FreePages() const;
  // The windows' linear addresses, by physical page.
  const std::vector<uint32_t>& Windows() const { return WindowLinear_; }

private:
  std::string CheckRegisters(const pc::RegisterSet& In, const pc::RegisterSet& Out) const;
  std::string FollowHandles(const pc::RegisterSet& In, const pc::RegisterSet& Out);
  std::string CheckBanks() const;
  std::string CollectPages();
  uint8_t Expected(const pc::RegisterSet& In) const;

  struct LivePage {
    const uint8_t* Memory;
    uint16_t Handle, Logical;
  };
  pc::EmsProfile Board_;
  bool Hardware_ = false;
  std::vector<uint32_t> WindowLinear_;
  std::vector<uint16_t> Pages_; // by handle: the pages the answers gave it
  std::vector<uint16_t> Open_;  // handles open, in no order
  std::vector<LivePage> Live_;  // every open handle's pages, sorted by memory
};

} // namespace emsfuzz
