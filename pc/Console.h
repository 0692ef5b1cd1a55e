// The text screen: the host's standard output, or a captured text in tests.
// Every call is one output statement: written and flushed before it returns,
// its result checked at once (a failure is a run-time error).
#pragma once

#include "pc/FarPtr.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace pc {

void WriteStr(std::string_view Text, const char* Place = __builtin_FUNCTION());
// The length-prefixed string at Text in the PC's memory (a length byte, then the
// characters), read bank by bank.
void WriteStr(FarBytes Text, const char* Place = __builtin_FUNCTION());
// A signed 32-bit integer in plain decimal, width 0.
void WriteInt(int32_t Value, const char* Place = __builtin_FUNCTION());
void WriteChar(char Ch, const char* Place = __builtin_FUNCTION());
// A real in a field of Width characters with Decimals digits after the point,
// right-aligned (1.0 at width 4 with 2 decimals is "1.00").
void WriteReal(double Value, int Width, int Decimals, const char* Place = __builtin_FUNCTION());
// End of line.
void WriteLn(const char* Place = __builtin_FUNCTION());
// Clears the screen: the terminal's clear sequence, only on a terminal.
void ClrScr(const char* Place = __builtin_FUNCTION());

// Tests: all text written since power-on (captured consoles only).
const std::string& ConsoleText();
// Tests: forget the captured text so far.
void ClearConsoleText();

} // namespace pc
