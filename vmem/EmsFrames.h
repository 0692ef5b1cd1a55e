// Frames in expanded memory, for the manager's own files: an EMS frame's
// bytes are reachable only while its logical page is mapped, and a stay
// moves its page into a conventional frame first (an exchange).
#pragma once

#include "vmem/PagingState.h"

#include <cstdint>

namespace VirtMem {

// The segment of the physical page that always shows LogicalPage.
uint16_t PhysSegment(uint16_t LogicalPage);
// Maps LogicalPage into its physical page; a refused map ends the run.
void MapEmsFrame(uint16_t LogicalPage);
// Frame, stayed in expanded memory, trades its memory with a conventional frame.
void MakeConventional(pc::FarPtr<PageFrame> Frame);

} // namespace VirtMem
