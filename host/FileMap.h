// A file served from a shared map of itself: what the host gives for it. A
// host that cannot map files (the browser) refuses every map, and its files
// move by plain reads and writes.
#pragma once

#include <cstddef>
#include <cstdint>

namespace host {

// Reserves the file's blocks from byte From up to byte To, so that a store
// into a map of them never finds the disk full; the file is at least To bytes
// long afterwards. 0, or the error (ENOSPC, EFBIG, ...); on an error the
// file's length may have changed and its caller sets it again.
int ReserveFile(int Fd, uint64_t From, uint64_t To);

// A shared map of the first Bytes of the file, for reading and writing;
// nullptr when the host or its file system cannot map it.
uint8_t* MapFile(int Fd, size_t Bytes);
// The map of Old bytes made NewBytes long, perhaps moved; nullptr when it
// cannot grow, the old map then still standing.
uint8_t* GrowMap(uint8_t* Map, size_t Old, size_t NewBytes);
void UnmapFile(uint8_t* Map, size_t Bytes);

// Copies N bytes between a map and memory; false when the map faulted
// (the file became shorter than the map under it, or its disk refused a
// block), the copy then cut short at an unknown point. Not reentrant.
bool CopyWithMap(void* To, const void* From, size_t N);

} // namespace host
