// Ending the program on a failed operation.
#pragma once

namespace pc {

// Writes "Runtime error NNN at PLACE." and a line end on the console (on
// standard error when the console itself failed, and there too when the
// console is captured), powers the PC off and exits with code Code.
[[noreturn]] void RunError(int Code, const char* Place, bool ConsoleFailed = false);

} // namespace pc
