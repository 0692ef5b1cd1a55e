// Every console diagnostic of the manager, with the order of its line, tone
// and pause. Numbers are written in plain decimal.
#pragma once

#include <cstdint>

namespace VirtMem {

enum class Order : uint8_t {
  AlarmLinePause, // Alarm, the line, 3000 ms
  LineAlarmPause, // the line, Alarm, 3000 ms
  AlarmLine,      // Alarm, the line, no pause
  LineOnly,       // the line alone
};

struct Diagnostic {
  const char* Text;
  Order How;
};

namespace Diag {
// One line per text, as a table reads.
// clang-format off
inline constexpr Diagnostic StaticOverflow{"Static memory overflow.  Data will be contorted.", Order::AlarmLinePause};
inline constexpr Diagnostic StayCountIs{"Stay Count is ", Order::AlarmLinePause}; // + count + "."
inline constexpr Diagnostic ConvOverflow{"Conventional static memory overflow.  Data will be contorted.", Order::AlarmLinePause};
inline constexpr Diagnostic ConvStayCountIs{"Conventional Stay Count is ", Order::AlarmLinePause}; // + count + "."
inline constexpr Diagnostic UnStayingNull{"UnStaying Null.", Order::AlarmLinePause};
inline constexpr Diagnostic UnStayingEms{"Unstaying an expanded memory page.", Order::AlarmLinePause};
inline constexpr Diagnostic NotStayed{"Unstaying that which is not stayed. Pg", Order::AlarmLinePause}; // + page
inline constexpr Diagnostic SheetsRemain{" static sheets remain.", Order::AlarmLinePause}; // count first
inline constexpr Diagnostic FailedMapping{"Failed mapping.", Order::LineAlarmPause};
inline constexpr Diagnostic TooLargeBlock{"Depossessing too large a block.", Order::LineAlarmPause};
inline constexpr Diagnostic StayedPageNil{"Table entry of Stayed page is nil.", Order::LineAlarmPause}; // then a line with the page
inline constexpr Diagnostic BadAllocation{"Bad allocation.", Order::AlarmLine};
inline constexpr Diagnostic HighPageWrong{"HighPage or loop is wrong.", Order::AlarmLine};
inline constexpr Diagnostic NotWhereAssumed{"Virtual block not where assumed to be.", Order::AlarmLine};
inline constexpr Diagnostic WrongDeepList{"Wrong deep free list setup.", Order::AlarmLine};
inline constexpr Diagnostic TooBig{"Object is too big to create in a memory page.", Order::AlarmLine};
inline constexpr Diagnostic CannotHelp{"I'm sorry, but I really can't help you.", Order::AlarmLine};
inline constexpr Diagnostic CannotFreeEms{"Cannot deallocate EMS used.", Order::LineOnly};
// clang-format on
} // namespace Diag

// A caller's misuse that the manager cannot go on from: the program ends, as
// a checked allocator ends it, with one line on standard error, "VirtMem: "
// and the text (for a release, with the block). The PC-off texts are checked
// in every build; the rest only where the invariants are asserted (!NDEBUG).
namespace Misuse {
// clang-format off
inline constexpr const char* InitPcOff = "InitVirtual before pc::PowerOn.";
inline constexpr const char* DonePcOff = "DoneVirtual after pc::PowerOff: DoneVirtual comes first.";
inline constexpr const char* PossessPcOff = "Possess with the PC off: pc::PowerOn and InitVirtual come first.";
inline constexpr const char* DepossessPcOff = "Depossess with the PC off: pc::PowerOn and InitVirtual come first.";
inline constexpr const char* PossessNotStarted = "Possess before InitVirtual or after DoneVirtual.";
inline constexpr const char* DepossessNotStarted = "Depossess before InitVirtual or after DoneVirtual.";
inline constexpr const char* DoneNotStarted = "DoneVirtual before InitVirtual or after DoneVirtual.";
inline constexpr const char* ReleaseNil = "the block is nil: never handed out.";
inline constexpr const char* ReleasePastPage = "the block does not lie inside one page: a wrong size.";
inline constexpr const char* ReleasePastHighest = "the page is past the highest page: never handed out.";
inline constexpr const char* ReleaseOnTable = "the block lies on the allocator's table: never handed out.";
inline constexpr const char* ReleaseFree = "the block is free already: given back twice, or never handed out.";
inline constexpr const char* ReleaseOverlap = "the block overlaps a free block: a wrong size, or given back twice.";
// clang-format on
} // namespace Misuse

[[noreturn]] void EndOnMisuse(const char* Text);
// "Depossess(PAGE:OFFSET, SIZE): " and the text.
[[noreturn]] void EndOnBadRelease(const char* Text, uint32_t Ptr, uint16_t Size);
// Where the invariants are asserted: the release checked against the free
// table (the block inside one page at or below the highest page, off the
// table, on no free block); the first fault ends the run. REQUIRES: the
// manager started, Size <= PageSize.
void CheckRelease(uint32_t Ptr, uint16_t Size);

// The message as one line, in its order.
void Report(const Diagnostic& Message);
// The message with a number: Text + Number + Tail (Tail may be empty).
void Report(const Diagnostic& Message, int32_t Number, const char* Tail);
// The count first: Count + Text (" static sheets remain.").
void ReportCountFirst(const Diagnostic& Message, int32_t Count);
// "Table entry of Stayed page is nil.", then a line with the page, Alarm, pause.
void ReportWithLine(const Diagnostic& Message, int32_t Number);

} // namespace VirtMem
