// The start-up probe: reports on the EMS driver and allocates every free page.
#pragma once

#include <cstdint>
#include <string_view>

namespace EmsLim {

// Clears the screen, reports on the driver, allocates all free pages, lists
// the physical pages and tests hardware against software mapping; waits 3000 ms.
// Afterwards EmsPages is 0 whenever EmsActive is false.
void InitEms(bool NoEms);
// Msg (at most 80 characters), "  Error_Number = " + HexWord(Code),
// "Attempt to use EMS aborted."; EmsActive becomes false.
void EmsError(std::string_view Msg, uint16_t Code);

} // namespace EmsLim
