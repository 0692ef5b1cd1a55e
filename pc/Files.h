// Files of fixed-size records. Every call is checked at once: a failure ends
// the program with its run-time error (the DOS code of the failure; 100 for a
// short read, 101 for a short write, 103 for a file that is not open).
//
// A file of page-sized records is served from a shared map of itself where
// the host allows it: a record moves by one copy, not one system call. The
// map's space is reserved in the file before the map grows over it, so that
// a full disk shows at the reservation, and the file is cut back to its own
// length when it is closed, when the program ends and at an ending signal.
// Where a map cannot serve (the host or its file system has none, the
// reservation or the map fails, the file changed under the map), the file
// goes on by plain reads and writes: the files left and the run-time errors
// are the same either way. TAVEMOR_PLAIN_FILES=1 in the environment keeps
// every file on plain reads and writes, so that tests can compare the two.
#pragma once

#include "pc/FarPtr.h"

#include <cstdint>

namespace pc {

struct File {
  int Fd = -1;
  uint16_t RecSize = 0;
  bool Open = false;      // created; Fd >= 0 with Open false: claimed only
  uint64_t Pos = 0;       // byte where the next transfer starts
  uint8_t* Map = nullptr; // the shared map of the file; nullptr: plain reads and writes
  uint64_t Mapped = 0;    // bytes mapped, every one reserved in the file
  uint64_t Length = 0;    // with a map: the file's own length, the end of its last record
};

// Takes Name for this run alone before anything is written to it: opens it
// (creating it empty when missing, never through a symbolic link) and locks it
// against every other run, changing nothing in it. A file that is a link, that
// has other names (a hard link, whose other names truncating would empty) or
// that another run holds ends the program with 5 (access denied). FileCreate
// then truncates the claimed file.
void FileClaim(File& F, const char* Name, const char* Place = __builtin_FUNCTION());
// Creates Name (an existing file is truncated), open for reading and writing;
// the file is claimed first unless FileClaim already did.
void FileCreate(File& F, const char* Name, uint16_t RecSize,
                const char* Place = __builtin_FUNCTION());
// The next transfer starts at byte RecNo * RecSize.
void FileSeek(File& F, uint32_t RecNo, const char* Place = __builtin_FUNCTION());
// Moves exactly one record; the position advances by one record. A record in
// the PC's memory (a far pointer) moves bank by bank; one on the host side in
// one piece.
void FileRead(File& F, void* Buf, const char* Place = __builtin_FUNCTION());
void FileWrite(File& F, const void* Buf, const char* Place = __builtin_FUNCTION());
void FileRead(File& F, FarBytes Buf, const char* Place = __builtin_FUNCTION());
void FileWrite(File& F, FarBytes Buf, const char* Place = __builtin_FUNCTION());
// FileSeek to RecNo and then FileRead (FileWrite) of Buf, in one call.
void FileReadAt(File& F, uint32_t RecNo, FarBytes Buf, const char* Place = __builtin_FUNCTION());
void FileWriteAt(File& F, uint32_t RecNo, FarBytes Buf, const char* Place = __builtin_FUNCTION());
// The file's own length in bytes, the end of its last record, whether it is
// mapped or not (a mapped file is longer on disk until it is closed); -1 when
// the host cannot tell.
int64_t FileLength(const File& F);
// Closes the file and keeps it on disk.
void FileClose(File& F, const char* Place = __builtin_FUNCTION());

// The DOS error code that stands for host errno E on a read (IsWrite false) or a write.
int DosErrorOf(int E, bool IsWrite);

} // namespace pc
