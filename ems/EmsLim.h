// The calls to the LIM EMS driver (interrupt 67h) and the expanded-memory
// globals. Every routine returns the driver's status (AH, 0 = success) and
// reports nothing; its caller does.
#pragma once

#include "pc/ShortString.h"

#include <cstdint>

namespace EmsLim {

using EmsStatus = uint16_t;

#pragma pack(push, 1)
// One entry of the driver's mappable physical address array (function 5800h).
struct PhysPageEntry {
  uint16_t Segment;  // where the 16 KiB physical page lies
  uint16_t PhysPage; // the driver's number for it
};
#pragma pack(pop)
static_assert(sizeof(PhysPageEntry) == 4);

inline constexpr uint16_t PhysPagesMax = 36;
inline constexpr char EmsDeviceName[9] = "EMMXXXX0";

using VersionText = pc::ShortString<3>;
using HexText = pc::ShortString<5>;

extern bool EmsActive;     // expanded memory is in use
extern uint16_t FrameSeg;  // segment of the driver's page frame
extern uint16_t EmsHandle; // handle of the pages allocated at start-up
extern uint16_t EmsPages;  // pages allocated under EmsHandle; 0 when EMS is not used
extern uint16_t PhysCount; // valid entries at the front of PhysPages
extern PhysPageEntry PhysPages[PhysPagesMax];

// True when the device name at offset 0Ah of interrupt 67h's segment is "EMMXXXX0".
bool EmsPresent();
EmsStatus EmsGetFrame(uint16_t& Seg);
EmsStatus EmsGetPageCounts(uint16_t& Total, uint16_t& Free);
EmsStatus EmsAllocate(uint16_t Pages, uint16_t& Handle);
// The map call, function 44h, is the manager's own (not installed): a
// program that maps pages itself calls interrupt 67h with AH = 44h.
EmsStatus EmsFree(uint16_t Handle);
// On success Version becomes "M.m"; on failure it is left as it was.
EmsStatus EmsGetVersion(VersionText& Version);
// The mappable pages above A000h, at most PhysPagesMax of them; always 0.
EmsStatus EmsGetPhysPages(const VersionText& Version, PhysPageEntry* Pages, uint16_t& Count,
                          uint16_t FrameSeg);
// Removes every entry at or below segment A000h, keeping the others' order.
void DropLowPages(PhysPageEntry* Pages, uint16_t& Count);
void DeletePhysEntry(PhysPageEntry* Pages, uint16_t& Count, uint16_t I);
// Four upper-case hexadecimal digits and "h".
HexText HexWord(uint16_t W);

} // namespace EmsLim
