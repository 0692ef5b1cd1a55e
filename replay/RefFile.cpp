// The reader: the header, then every record in order, keeping the facts
// that a record may contradict: the highest page (a use names an existing
// page; a growth adds the next one), each page's stays (the manager's own
// count, which an excess UnStay leaves at -1 and a stay then sets to 1), and
// the clock (it may not pass the manager's limit without a reset).
#include "replay/RefFile.h"

#include "host/RefForm.h"
#include "host/Shown.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace replay {

namespace {

using namespace host::refs;

// The highest clock value a tick reaches before the manager resets it.
constexpr int32_t kClockLimit = 0x7FFFFDFD;
// Files above this are no reference string: 4 GiB of records.
constexpr uint64_t kMaxFileBytes = uint64_t(1) << 32;

// Reads the low byte first, one byte at a time, so neither the host's byte order nor the alignment
// of B matters: 0x34, 0x12 gives 0x1234.
uint16_t Word(const uint8_t* B) {
  return uint16_t(B[0] | B[1] << 8);
}
// The low word comes first. The high word is widened before the shift, which would otherwise run
// into the sign bit of an int.
uint32_t Long(const uint8_t* B) {
  return uint32_t(Word(B)) | uint32_t(Word(B + 2)) << 16;
}

// Returns false so that a check can report and leave in one return statement.
bool Fail(std::string& Message, const std::string& Why) {
  Message = Why;
  return false;
}

// Records count from 0, ticks included, as Event::Index does, so these messages and the
// simulator's name the same record.
std::string At(size_t Record) {
  return "record " + std::to_string(Record) + ": ";
}

} // namespace

// One frame for each page stayed at the peak, and one more that a page-in can take: a peak of 3
// stayed pages needs 4 frames.
uint16_t LeastFrames(const RefString& S) {
  return uint16_t(S.MostStays + 1);
}

// Checks from the outside in: header, closing record, count, checksum, then each record against
// the state built up so far. Out is assigned only on success, so a failed parse leaves the
// caller's string as it was; Message is written only on failure.
bool ParseRefString(const uint8_t* Bytes, size_t Size, RefString& Out, std::string& Message) {
  if (Size < sizeof kMagic || std::memcmp(Bytes, kMagic, sizeof kMagic) != 0)
    return Fail(Message, Size < sizeof kMagic && std::memcmp(Bytes, kMagic, Size) == 0
                             ? "truncated: the header is cut short"
                             : "not a reference string (no VMREFS header)");
  if (Size < kHeaderBytes) return Fail(Message, "truncated: the header is cut short");
  RefString S;
  const uint16_t Version = Word(Bytes + 8);
  if (Version != kVersion)
    return Fail(Message, "version " + std::to_string(Version) + " of the form; this reader knows " +
                             std::to_string(kVersion));
  S.Conventional = Word(Bytes + 10);
  S.Ems = Word(Bytes + 12);
  S.Pages = Word(Bytes + 14);
  // The sum is taken as int, so two large 16-bit counts cannot wrap round and pass the limit.
  // Every run starts with one page in each frame.
  if (S.Conventional == 0 || S.Ems % 2 != 0 || S.Conventional + S.Ems > kMaxPages ||
      S.Pages != S.Conventional + S.Ems)
    return Fail(Message, "corrupt header: " + std::to_string(S.Conventional) +
                             " conventional and " + std::to_string(S.Ems) + " EMS frames with " +
                             std::to_string(S.Pages) + " pages");
  // The end record and its trailer close the file; their check holds for
  // the records before them, which are read only then.
  const size_t Body = Size - kHeaderBytes;
  const uint8_t* R = Bytes + kHeaderBytes;
  // The size is tested first, since the end word is found by counting back from the end and would
  // otherwise lie before the records. Records are two bytes each, so an odd body cannot be whole.
  if (Body < kTrailerBytes || Body % 2 != 0 || (Word(R + Body - kTrailerBytes) & ~kArgMask) != kEnd)
    return Fail(Message, "truncated: the file does not close with an end record (was the run's "
                         "file finished?)");
  const size_t Count = (Body - kTrailerBytes) / 2;
  const uint16_t How = Word(R + 2 * Count) & kArgMask;
  if (How != kShutDown && How != kCut)
    return Fail(Message, "corrupt: an end of unknown kind " + std::to_string(How));
  // After the end word come the record count, at offset 2, and the checksum, at offset 6. Equality
  // with a 32-bit count also ensures that every record index fits in Event::Index.
  if (Long(R + 2 * Count + 2) != Count)
    return Fail(Message, "corrupt: the trailer counts " + std::to_string(Long(R + 2 * Count + 2)) +
                             " records, the file holds " + std::to_string(Count));
  if (Long(R + 2 * Count + 6) != FnvAdd(kFnvBasis, R, 2 * Count))
    return Fail(Message, "corrupt: the records do not match their check");
  S.Events.reserve(Count);
  uint16_t High = uint16_t(S.Pages - 1);
  // Signed, because an excess UnStay takes a count below 0. Stayed is the number of pages whose
  // count is above 0, not the sum of the stays.
  std::vector<int32_t> Stays(kMaxPages, 0);
  uint32_t Stayed = 0;
  int64_t Clock = 0;
  for (size_t I = 0; I < Count; ++I) {
    const uint16_t W = Word(R + 2 * I);
    const uint16_t Kind = W & ~kArgMask, Arg = W & kArgMask;
    if (Kind == kEnd) return Fail(Message, At(I) + "an end record before the end");
    const bool IsUse = Kind == kRead || Kind == kWrite || Kind == kStay;
    if ((IsUse || Kind == kUnStay) && Arg > High)
      return Fail(Message, At(I) + "page " + std::to_string(Arg) +
                               " does not exist (the highest is " + std::to_string(High) + ")");
    if (Kind == kTicks && Arg == 0) return Fail(Message, At(I) + "zero ticks");
    if (Kind == kReset && Arg != 0) return Fail(Message, At(I) + "a reset with an argument");
    // Pages grow one at a time without gaps. With the header's limit, this keeps every page number
    // below kMaxPages, the size of Stays.
    if (Kind == kGrowth && (Arg != High + 1 || Arg >= kMaxPages))
      return Fail(Message, At(I) + "growth to page " + std::to_string(Arg) + " after page " +
                               std::to_string(High));
    if (Kind == kReset) {
      // A use advances the clock before it is stamped, so the first use after a reset gets 0,
      // while the first use of the string gets 1.
      Clock = -1;
      S.Events.push_back({Op::Reset, 0, 0, uint32_t(I)});
      continue;
    }
    if (Kind == kGrowth) {
      High = Arg;
      S.Events.push_back({Op::Growth, Arg, int32_t(Clock), uint32_t(I)});
      continue;
    }
    Clock += Kind == kTicks ? Arg : Kind == kUnStay ? 0 : 1;
    // The highest clock let through is 0x7FFFFDFE. With the dirty bonus of 512 it becomes
    // 0x7FFFFFFE, one below the stamp of a stayed frame, so the two cannot be confused. Clock has
    // 64 bits, so the sum cannot overflow before this test.
    if (Clock > kClockLimit + 1)
      return Fail(Message, At(I) + "the clock passes its limit without a reset");
    // Ticks only move the clock and leave no event, so Events can be shorter than Records.
    if (Kind == kTicks) continue;
    int32_t& N = Stays[Arg];
    const bool Was = N > 0;
    if (Kind == kStay)
      N = N < 0 ? 1 : N + 1;
    else if (Kind == kUnStay)
      --N;
    // Changes only when the page crosses between stayed and not stayed: a second stay of the same
    // page adds 0, and its last UnStay takes 1 away.
    Stayed = Stayed + (N > 0) - Was;
    if (Stayed > S.MostStays) S.MostStays = uint16_t(Stayed);
    const Op K = Kind == kRead    ? Op::Read
                 : Kind == kWrite ? Op::Write
                 : Kind == kStay  ? Op::Stay
                                  : Op::UnStay;
    S.Events.push_back({K, Arg, int32_t(Clock), uint32_t(I)});
  }
  S.ShutDown = How == kShutDown;
  S.Records = Count;
  S.FinalPages = uint16_t(High + 1);
  // Only a run that shut down must have ended its stays; one that was cut may stop in the middle
  // of them.
  if (S.ShutDown)
    for (uint16_t P = 0; P < kMaxPages; ++P)
      if (Stays[P] > 0)
        return Fail(Message, "page " + std::to_string(P) +
                                 " is still stayed at the end: a stay never ended");
  Out = std::move(S);
  return true;
}

bool ReadRefFile(const std::string& Path, RefString& Out, std::string& Message) {
  const std::string Shown = "\"" + host::Shown(Path) + "\"";
  const int Fd = ::open(Path.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat St {};
  // The message is built before the close, which could change errno.
  if (Fd < 0 || ::fstat(Fd, &St) != 0) {
    Message = "cannot read " + Shown + ": " + std::strerror(errno);
    if (Fd >= 0) ::close(Fd);
    return false;
  }
  if (!S_ISREG(St.st_mode) || uint64_t(St.st_size) >= kMaxFileBytes) {
    ::close(Fd);
    Message = Shown + " is " + (S_ISREG(St.st_mode) ? "too large" : "not a regular file");
    return false;
  }
  // The size is the one seen at fstat: bytes added to the file later are not read, and a file that
  // shrinks meanwhile ends the loop below as cut short.
  std::vector<uint8_t> Bytes(size_t(St.st_size));
  size_t Got = 0;
  while (Got < Bytes.size()) {
    const ssize_t N = ::read(Fd, Bytes.data() + Got, Bytes.size() - Got);
    // A signal may interrupt a read before any byte arrives; the read is then simply repeated.
    if (N < 0 && errno == EINTR) continue;
    if (N <= 0) {
      Message = "cannot read " + Shown + ": " + (N < 0 ? std::strerror(errno) : "cut short");
      ::close(Fd);
      return false;
    }
    Got += size_t(N);
  }
  ::close(Fd);
  if (!ParseRefString(Bytes.data(), Bytes.size(), Out, Message)) {
    Message = Shown + ": " + Message;
    return false;
  }
  return true;
}

} // namespace replay
