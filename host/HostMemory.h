// Plain host memory for the PC's devices: zeroed and present from the moment
// it is taken, as a real machine's memory is simply there. The host refusing
// it (a limit on the address space, say) is no fault of the program's: the
// run ends with one line on standard error and the operating-system failure
// exit code, never with an abort or a core.
#pragma once

#include <cstddef>
#include <cstdint>

namespace host {

// The exit code of a run that the host refused what the PC needs.
inline constexpr int kHostFailureExit = 71;

// Bytes of zeroed host memory, every host page of it touched once. What names
// it in the line that a refusal prints.
uint8_t* TakeHostMemory(size_t Bytes, const char* What);
// Gives back memory taken by TakeHostMemory; null does nothing.
void GiveHostMemory(uint8_t* Memory);

// "What: the host refused N bytes of memory" on standard error (without N when
// Bytes is 0: the size is not known), then exit 71.
[[noreturn]] void HostRefused(const char* What, size_t Bytes);

} // namespace host
