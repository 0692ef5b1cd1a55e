// Files of fixed-size records. Every call is checked at once: a failure ends
// the program with its run-time error (the DOS code of the failure; 100 for a
// short read, 101 for a short write, 103 for a file that is not open).
#pragma once

#include "pc/FarPtr.h"

#include <cstdint>

namespace pc {

struct File {
  int Fd = -1;
  uint16_t RecSize = 0;
  bool Open = false; // created; Fd >= 0 with Open false: claimed only
  uint64_t Pos = 0;  // byte where the next transfer starts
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
// Closes the file and keeps it on disk.
void FileClose(File& F, const char* Place = __builtin_FUNCTION());

// The DOS error code that stands for host errno E on a read (IsWrite false) or a write.
int DosErrorOf(int E, bool IsWrite);

} // namespace pc
