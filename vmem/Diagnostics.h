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

// The message as one line, in its order.
void Report(const Diagnostic& Message);
// The message with a number: Text + Number + Tail (Tail may be empty).
void Report(const Diagnostic& Message, int32_t Number, const char* Tail);
// The count first: Count + Text (" static sheets remain.").
void ReportCountFirst(const Diagnostic& Message, int32_t Count);
// "Table entry of Stayed page is nil.", then a line with the page, Alarm, pause.
void ReportWithLine(const Diagnostic& Message, int32_t Number);

} // namespace VirtMem
