// What the pager tells the trace. Each hook sits on a slow path behind one
// test of host::TraceWriting; the resident Deref has none.
//
// Beside the pager's own track, the trace draws the frame pool: one track per
// place of frame memory (a conventional block, or one half of an EMS page),
// numbered in the order of the frame list at start-up. Each stay of a page in
// a place is one slice "page N"; its stays by amStay are slices "stayed"
// inside it, and the instants "stay" and "dirty" in it mark the start of a
// stay and the first write as they happen; an exchange and a page-in over a
// written-back victim are arrows between the slices they end and begin.
#pragma once

#include "host/Trace.h"
#include "vmem/PagingState.h"

#include <cstdint>

namespace VirtMem {

// The pager's own track, with its instants and counters.
inline constexpr int kPagerTid = 1;
// The track of place K: thread ids from kFrameTid on.
inline constexpr int kFrameTid = 1000;

// InitVirtual, once frame k holds page k and before anything is stayed:
// names the places' tracks and begins the first stays.
void TraceFramesStart();
// DoneVirtual, before the descriptors go: ends every stay still open.
void TraceFramesEnd();
// SwapIn, once the victim V is chosen and written back if dirty, before it
// takes Page: V still names the page it gives up.
void TracePageIn(const PageFrame& V, int16_t Page);
// MakeConventional, after F (stayed) and G have traded their memory.
void TraceExchange(const PageFrame& F, const PageFrame& G);
// Growth, once page H exists and is resident.
void TraceGrowth(int16_t H);
// TraceStay and TraceDirty, for Deref under amStay and on the first write to
// a clean page, are declared with Deref's state in vmem/detail/DerefState.h.
// UnStay, when the count of F's page is down to 0 or below.
void TraceUnStay(const PageFrame& F);

} // namespace VirtMem
