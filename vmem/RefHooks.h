// What the pager records in the reference string (host/RefWriter.h): every
// use, each UnStay that lowers a count, the ticks without a use, each growth
// and each reset of the clock, in the order the replacement policy sees them.
//
// The hot path pays nothing for it: while the pager records, ClockLimit is
// held below every clock value, so each Deref and each tick leaves its fast
// path through the rare branch it already has (ClockPassed, TickPassed),
// which records and then applies the real limit. Nothing else on the hot
// path looks at the recording.
#pragma once

#include "host/RefWriter.h"
#include "vmem/PagingState.h"

#include <cstdint>

namespace VirtMem {

// The limit that the tick applies: ClockLimit, or the one it holds for
// while the pager records.
int32_t ClockLimitInForce();
// Sets it: for tests that reach the reset in a short run.
void SetClockLimitInForce(int32_t Limit);

// InitVirtual, once frame k holds page k and before the table's stay: begins
// the string when a reference file is open.
void RefsStartUp(uint16_t Conventional, uint16_t Ems);
// DoneVirtual, after the table's UnStay: ends the string.
void RefsShutDown();
// The tick of Possess or UnStay, recorded after the tick itself.
void RecordTick();
// UnStay, as it lowers the count of Page.
void RecordUnStay(uint16_t Page);
// Growth, once page H exists.
void RecordGrowth(int16_t H);

} // namespace VirtMem
