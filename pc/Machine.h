// The emulated PC as a whole: its profile, power-on and power-off.
#pragma once

#include "pc/MemoryMap.h"

#include <cstdint>
#include <optional>
#include <string>

namespace pc {

// The default PC's heap, its driver's version (BCD), and its board's pages
// in all and free.
inline constexpr uint32_t kDefaultHeapBytes = 500000;
inline constexpr uint8_t kDefaultEmsVersion = 0x40;
inline constexpr uint16_t kDefaultEmsPages = 128;
inline constexpr uint16_t kDefaultEmsFree = 96;
// The most pages a board can hold: 32 MiB, the most that the version 4.0
// interface's page counts describe on the boards that the PC emulates.
inline constexpr uint16_t kMaxEmsPages = 2048;

// The EMS board and its driver. Version 4.0 lists ConvPageCount mappable pages
// of conventional memory from ConvPageSeg upwards (physical pages 4, 5, ...)
// ahead of the four page-frame pages (physical pages 0 to 3).
struct EmsProfile {
  bool Installed = true;
  char DeviceName[9] = "EMMXXXX0";
  uint8_t Version = kDefaultEmsVersion; // BCD: 0x32 or 0x40
  uint16_t TotalPages = kDefaultEmsPages;
  uint16_t FreePages = kDefaultEmsFree;
  uint16_t FrameSeg = kDefaultFrameSeg;
  uint16_t ConvPageSeg = 0x4000;
  uint16_t ConvPageCount = 24;
  bool Software = false; // windows are plain memory; a map copies pages
  // Tests: the driver answers FailStatus to function FailFunction (AH, or AX
  // for 58xxh) once FailAfter calls of it have succeeded. 0: no fault.
  uint16_t FailFunction = 0;
  uint8_t FailStatus = 0;
  uint32_t FailAfter = 0;
};

struct MachineProfile {
  uint32_t HeapBytes = kDefaultHeapBytes; // a multiple of 8, at most kHeapMax
  EmsProfile Ems;
  bool Turbo = false;                 // virtual clock: delays do not wait
  bool CaptureConsole = false;        // console text kept in memory, not written out
  std::string SpeakerWav;             // non-empty: the tones are rendered there at power-off
  std::optional<uint32_t> RandomSeed; // fixed seed in place of the time of day
};

// Powers on a fresh PC: memory cleared, vectors set, heap, DOS and the EMS
// driver installed, clock at 0. A PC that is on is powered off first.
void PowerOn(const MachineProfile& Profile);
// Renders the speaker file if one was asked for and releases the PC.
void PowerOff();
bool PoweredOn();
const MachineProfile& Profile();

} // namespace pc
