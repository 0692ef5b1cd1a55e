// Ending the program on a failed operation, and the numbers it ends with.
#pragma once

namespace pc {

// The run-time error numbers, each the program's exit code and the NNN of its
// report. The first group are DOS codes, given for a failed host call
// (DosErrorOf picks the nearest); the second the run time's own.
inline constexpr int kPathNotFound = 3;     // a folder of the path is missing
inline constexpr int kTooManyOpenFiles = 4; // no descriptor left
inline constexpr int kAccessDenied = 5;     // refused, or a work file another run holds
inline constexpr int kInvalidHandle = 6;    // the descriptor is not open
inline constexpr int kNotEnoughMemory = 8;  // the host had no memory for the call
inline constexpr int kWriteFault = 29;      // the device failed a write
inline constexpr int kReadFault = 30;       // the device failed a read
inline constexpr int kGeneralFailure = 31;  // any other failure of the host
inline constexpr int kShortRead = 100;      // a record read short: the file ends first
inline constexpr int kShortWrite = 101;     // a record written short, or the disk is full
inline constexpr int kNotOpen = 103;        // a file or the console that is not open
inline constexpr int kHeapOverflow = 203;   // a heap request that cannot be met
inline constexpr int kInvalidPointer = 204; // a block or page the heap or the driver refused

// Writes "Runtime error NNN at PLACE." and a line end on the console (on
// standard error when the console itself failed, and there too when the
// console is captured), powers the PC off and exits with code Code.
[[noreturn]] void RunError(int Code, const char* Place, bool ConsoleFailed = false);

} // namespace pc
