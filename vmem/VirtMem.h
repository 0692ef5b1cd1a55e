// The virtual memory manager's interface: a virtual space of pages that a
// program reaches through VirtualPtrs, larger than the PC's memory.
//
// A VirtualPtr names a byte of a virtual space of up to SlotCount pages of
// PageSize bytes: page number in the high word, offset in the low word, nil =
// 0. Resident pages live in frames (8 KiB conventional heap blocks, or halves
// of 16 KiB EMS pages); the others live in the swap file.
//
// Ownership: the manager owns every frame, the descriptors, the EMS pages it
// allocates and its two work files, from InitVirtual to DoneVirtual. A block
// from Possess belongs to the caller until it gives it back with Depossess; a
// pointer from Deref points into a frame and stays the manager's.
//
// Misuse that the manager can see (a block too big, a stay undone twice, a
// stay left at shut-down) is reported on the console with an alarm tone and
// the call goes on; a failed file, heap or EMS call ends the run with
// "Runtime error NNN at PLACE." and exit code NNN. Calls made before
// pc::PowerOn or after pc::PowerOff end the run with one line that names the
// missing call.
//
// The page access itself, Deref, is inline in vmem/Deref.h; the counts of the
// paging are in vmem/PoolStats.h.
#pragma once

#include <cstdint>

namespace VirtMem {

using VirtualPtr = uint32_t;
inline constexpr VirtualPtr Nil = 0;

// How Deref's caller uses the page's bytes.
using AccessMode = uint16_t;
inline constexpr AccessMode amRead = 0;  // only reads
inline constexpr AccessMode amWrite = 1; // may modify: the page becomes dirty
inline constexpr AccessMode amStay = 2;  // as amWrite, and pinned until UnStay

inline constexpr uint16_t PageSize = 8192;
// The virtual space never holds more pages than this.
inline constexpr uint16_t SlotCount = 512;

// The two work files, created in the current folder and left there at the end.
inline constexpr const char* SwapFileName = "VIRTUAL.MEM";
inline constexpr const char* SlotFileName = "PAGETAB.MEM";

inline constexpr VirtualPtr MakeVirtualPtr(uint16_t Page, uint16_t Offset) {
  return (VirtualPtr(Page) << 16) | Offset;
}
inline constexpr uint16_t PageOf(VirtualPtr Ptr) {
  return uint16_t(Ptr >> 16);
}
inline constexpr uint16_t OffsetOf(VirtualPtr Ptr) {
  return uint16_t(Ptr);
}

// Starts the manager: probes EMS (unless NoEms), sizes and creates the frames
// from the PC's free heap and EMS pages, creates the two work files
// (truncating them) and builds the allocator's table in page 0.
// REQUIRES: the PC powered on (pc::PowerOn); the manager not started.
// A work file that cannot be made ends the run with run-time error 5.
void InitVirtual(bool NoEms);

// Ends the manager: reports stays still held, closes the work files, frees
// the descriptors and gives the EMS pages back. Every VirtualPtr and every
// pointer from Deref is invalid afterwards.
// REQUIRES: the manager started; the PC still on.
void DoneVirtual();

// A new block of Size bytes inside one page, not cleared; nil when none can be
// had (reported on the console). Grows the virtual space by a zero page when
// no free block fits.
// REQUIRES: the manager started; 1 <= Size <= PageSize (a larger Size is
// reported and fails).
VirtualPtr Possess(uint16_t Size);

// Gives back a block from Possess; Ptr becomes nil.
// REQUIRES: Ptr came from Possess and was not given back since; Size is the
// size it was asked with. The release build trusts both; the builds that
// assert the manager's invariants (debug, asan) check them against the table
// and end the run with one line naming the misuse.
void Depossess(VirtualPtr& Ptr, uint16_t Size);

// Undoes one stay (Deref under amStay) of the page of Ptr; at the last one the
// page may be given up again. An unstay without a stay is reported.
// REQUIRES: the manager started.
void UnStay(VirtualPtr Ptr);

} // namespace VirtMem
