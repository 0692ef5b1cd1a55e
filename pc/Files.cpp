// Files of fixed-size records on the host's descriptors. Every call checks
// its result at once and ends the program with the DOS code of a failure.
#include "pc/Files.h"

#include "host/Host.h"
#include "pc/FileTime.h"
#include "pc/MappedFile.h"
#include "pc/RunError.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pc {

namespace {

void RequireOpen(const File& F, const char* Place) {
  if (!F.Open) RunError(kNotOpen, Place);
}

} // namespace

int DosErrorOf(int E, bool IsWrite) {
  switch (E) {
  case ENOENT:
  case ENOTDIR:
    return kPathNotFound;
  case EMFILE:
  case ENFILE:
    return kTooManyOpenFiles;
  case EACCES:
  case EPERM:
  case EROFS:
  case EISDIR:
  case ELOOP:
  case EMLINK:
    return kAccessDenied;
  case EBADF:
    return kInvalidHandle;
  case ENOMEM:
    return kNotEnoughMemory;
  case ENOSPC:
  case EFBIG:
  case EDQUOT:
    return kShortWrite; // the disk is full: the record could not be written
  case EIO:
    return IsWrite ? kWriteFault : kReadFault;
  default:
    return kGeneralFailure;
  }
}

void FileClaim(File& F, const char* Name, const char* Place) {
  if (F.Open) FileClose(F, Place);
  if (F.Fd >= 0) ::close(F.Fd); // claimed by an earlier start that never created it
  F = File{};
  const int Fd = host::OpenExclusive(Name);
  // Held by another run, or not a regular file: the file is not this run's to use.
  if (Fd < 0)
    RunError(errno == EWOULDBLOCK || errno == ENOTSUP ? kAccessDenied : DosErrorOf(errno, true),
             Place);
  F.Fd = Fd;
}

void FileCreate(File& F, const char* Name, uint16_t RecSize, const char* Place) {
  if (F.Open || F.Fd < 0) FileClaim(F, Name, Place);
  int Truncated;
  do {
    Truncated = ::ftruncate(F.Fd, 0);
  } while (Truncated < 0 && errno == EINTR);
  if (Truncated < 0) RunError(DosErrorOf(errno, true), Place);
  F.RecSize = RecSize;
  F.Open = true;
  F.Pos = 0;
  StartMap(F);
  FileTimeCreated(Name, F.Fd);
}

// The position is kept here and every transfer names it (a copy at the map,
// or pread, pwrite), so a seek costs no system call and a record moves in at
// most one.
void FileSeek(File& F, uint32_t RecNo, const char* Place) {
  RequireOpen(F, Place);
  F.Pos = uint64_t(RecNo) * F.RecSize;
}

namespace {

// Moves Left bytes at the file's position by plain reads or writes, over as
// many partial transfers as the host makes of them; the position advances
// with each.
void MovePlain(File& F, char* P, size_t Left, bool IsWrite, const char* Place) {
  while (Left > 0) {
    const ssize_t N =
        IsWrite ? ::pwrite(F.Fd, P, Left, off_t(F.Pos)) : ::pread(F.Fd, P, Left, off_t(F.Pos));
    if (N < 0) {
      if (errno == EINTR) continue;
      RunError(DosErrorOf(errno, IsWrite), Place);
    }
    if (N == 0) RunError(IsWrite ? kShortWrite : kShortRead, Place);
    P += N;
    Left -= size_t(N);
    F.Pos += uint64_t(N);
  }
}

void Move(File& F, char* P, size_t N, bool IsWrite, const char* Place) {
  if (F.Map != nullptr && MoveMapped(F, P, N, IsWrite, Place)) [[likely]]
    return;
  MovePlain(F, P, N, IsWrite, Place);
}

// The timed file: its writes and a sample of its reads are timed.
[[gnu::noinline]] void MoveTimed(File& F, char* P, size_t N, bool IsWrite, const char* Place) {
  if (!TimeThisCall(IsWrite)) return Move(F, P, N, IsWrite, Place);
  const uint64_t Start = ClockTicks();
  Move(F, P, N, IsWrite, Place);
  AddFileTime(IsWrite, ClockTicks() - Start);
}

void Transfer(File& F, char* P, size_t N, bool IsWrite, const char* Place) {
  if (F.Fd == TimedFd) [[unlikely]]
    return MoveTimed(F, P, N, IsWrite, Place);
  Move(F, P, N, IsWrite, Place);
}

// One whole record in the PC's memory, each piece of it where its bank shows it.
[[gnu::noinline]] void TransferPieces(File& F, FarBytes Buf, bool IsWrite, const char* Place) {
  ForEachPiece(Buf, F.RecSize, [&](uint8_t* Host, uint32_t N) {
    Transfer(F, reinterpret_cast<char*>(Host), N, IsWrite, Place);
  });
}

// The same; a record mostly lies in one piece (the flat memory, or one window)
// and moves without the walk over the pieces, which stays out of line so that
// this path saves no registers. REQUIRES: F is open.
void TransferFar(File& F, FarBytes Buf, bool IsWrite, const char* Place) {
  const uint32_t L = Buf.LinearAddr();
  if (uint32_t(Buf.Ofs) + F.RecSize <= 0x10000u && InOnePiece(L, F.RecSize)) [[likely]]
    Transfer(F, reinterpret_cast<char*>(HostAt(L)), F.RecSize, IsWrite, Place);
  else
    TransferPieces(F, Buf, IsWrite, Place);
}

} // namespace

void FileRead(File& F, void* Buf, const char* Place) {
  RequireOpen(F, Place);
  Transfer(F, static_cast<char*>(Buf), F.RecSize, false, Place);
}

// pwrite only reads the buffer; the cast serves the one routine for both ways.
void FileWrite(File& F, const void* Buf, const char* Place) {
  RequireOpen(F, Place);
  Transfer(F, const_cast<char*>(static_cast<const char*>(Buf)), F.RecSize, true, Place);
}

void FileRead(File& F, FarBytes Buf, const char* Place) {
  RequireOpen(F, Place);
  TransferFar(F, Buf, false, Place);
}

void FileWrite(File& F, FarBytes Buf, const char* Place) {
  RequireOpen(F, Place);
  TransferFar(F, Buf, true, Place);
}

void FileReadAt(File& F, uint32_t RecNo, FarBytes Buf, const char* Place) {
  FileSeek(F, RecNo, Place);
  TransferFar(F, Buf, false, Place);
}

void FileWriteAt(File& F, uint32_t RecNo, FarBytes Buf, const char* Place) {
  FileSeek(F, RecNo, Place);
  TransferFar(F, Buf, true, Place);
}

int64_t FileLength(const File& F) {
  if (F.Map != nullptr) return int64_t(F.Length);
  struct stat St {};
  return ::fstat(F.Fd, &St) == 0 ? int64_t(St.st_size) : -1;
}

void FileClose(File& F, const char* Place) {
  RequireOpen(F, Place);
  if (F.Map != nullptr) EndMap(F, Place);
  int Fd = F.Fd;
  FileTimeClosed(Fd);
  // The descriptor is gone even when close reports an error.
  F.Fd = -1;
  F.Open = false;
  if (::close(Fd) < 0 && errno != EINTR) RunError(DosErrorOf(errno, true), Place);
}

} // namespace pc
