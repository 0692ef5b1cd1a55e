// The shared map that serves a file of page-sized records (see Files.h): for
// the file routines alone.
#pragma once

#include "pc/Files.h"

#include <cstddef>

namespace pc {

// After FileCreate emptied F: serves it from a map where the host allows it,
// else leaves it on plain reads and writes.
void StartMap(File& F);
// Moves N bytes at F.Pos between the map and P and advances the position;
// false when the map cannot serve them (a write past a reservation that
// failed, the file changed under the map), F then on plain reads and writes
// from here on and nothing moved. A read past the file's end ends the program
// as the plain read does, with a short read.
bool MoveMapped(File& F, char* P, size_t N, bool IsWrite, const char* Place);
// Before F is closed: the map goes and the file is cut back to its length.
void EndMap(File& F, const char* Place);

} // namespace pc
