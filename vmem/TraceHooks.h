// What the pager tells the trace. Each hook sits on a slow path behind one
// test of pc::TraceOn; the resident Deref has none.
#pragma once

#include "platform/Trace.h"
#include "vmem/VirtMem.h"

#include <cstdint>

namespace VirtMem {

// Events seen since the counts were last cleared (whether or not a trace
// file is open), for programs that report on the paging.
struct PagerCounts {
  uint64_t PageIns;    // pages read into a frame
  uint64_t WriteBacks; // dirty victims written to the swap file first
  uint64_t Exchanges;  // stayed pages moved out of expanded memory
  uint64_t Growths;    // zero pages added to the virtual space
};
extern PagerCounts Counts;

// SwapIn, once the victim V is chosen and written back if dirty, before it
// takes Page: V still names the page it gives up.
void TracePageIn(const PageFrame& V, int16_t Page);
// MakeConventional, after F (stayed) and G have traded their memory.
void TraceExchange(const PageFrame& F, const PageFrame& G);
// Growth, once page H exists and is resident.
void TraceGrowth(int16_t H);

} // namespace VirtMem
