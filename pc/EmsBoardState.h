// The EMS board's state, one record per board, for the board's own file and
// for the short path of its map function (pc/EmsMapPath.h).
#pragma once

#include "pc/Interrupt.h"
#include "pc/Machine.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace pc::emsboard {

inline constexpr uint16_t kHandleCount = 255; // handle 0 is the system's; 1 to 254 are handed out
inline constexpr uint16_t kNone = 0xFFFF;     // no handle, no page

struct EmsHandleRec {
  bool Open = false;
  std::vector<uint16_t> Pages; // board page of each logical page
};

struct EmsWindow {
  uint16_t Segment = 0;
  uint32_t Linear = 0;
  uint16_t Handle = kNone;  // handle whose page is shown
  uint16_t Logical = kNone; // its logical page
  uint16_t Board = kNone;   // the board page shown
};

struct EmsBoardState {
  EmsProfile Profile;
  bool V4 = false;          // version 4.0 functions and conventional windows
  bool Hardware = false;    // windows' banks point at the board's pages
  uint8_t* Store = nullptr; // TotalPages * 16 KiB
  size_t StoreBytes = 0;
  std::vector<bool> PageUsed;
  uint16_t FreeCount = 0;
  std::array<EmsHandleRec, kHandleCount> Handles;
  std::vector<EmsWindow> Windows;      // indexed by physical page
  uint8_t* Under = nullptr;            // software mapping: 16 KiB per window
  uint8_t* Clean = nullptr;            // software mapping: 16 KiB per window
  std::array<uint32_t, 256> Calls{};   // by AH
  std::array<uint32_t, 256> Calls58{}; // function 58h by AL
  uint16_t FailFunction = 0;
  uint8_t FailStatus = 0;
  uint32_t FailAfter = 0;
  uint32_t FailPassed = 0; // calls of FailFunction let through since the fault was set
};

// The installed board; null while there is none.
extern std::unique_ptr<EmsBoardState> Board;

// The driver's function 44h for a call that reached it through interrupt 67h:
// counted, a fault set for it given, the map made. REQUIRES: Board is set.
uint8_t MapCalled(uint8_t Phys, uint16_t Logical, uint16_t Handle);

// Lays board page Page (logical page Logical of handle H) over window Phys,
// which shows another: the map itself, once the call is checked. Out of
// line, so that the map that changes nothing stays a short path.
// REQUIRES: Board is set, H is open, Page is its page Logical.
void Remap(EmsBoardState& B, uint16_t Phys, uint16_t H, uint16_t Logical, uint16_t Page);

// The registers of that call: AH = 44h, AL = Phys, BX = Logical, DX = Handle,
// every other register 0.
RegisterSet MapRegisters(uint8_t Phys, uint16_t Logical, uint16_t Handle);

} // namespace pc::emsboard
