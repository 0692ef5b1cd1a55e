// The workload, written once over two memories. A memory is chosen by a tag:
// on the PC a record is a VirtualPtr reached through Deref, on the host a
// plain pointer. Every decision comes from the plan's seed alone, so both
// runs do exactly the same operations.
//
// StressRecord, 20 bytes, then Size - 20 bytes of payload:
//    0  Next     u64   next record (VirtualPtr or host address); 0 = end
//    8  Id       u32   the record's number in the model
//   12  Version  u32   raised by every update
//   16  Size     u16   bytes of the whole record
//   18  Spare    u16   0
// Payload byte i is Pattern(Id, Version, i), so a record checks itself.
#include "demo/VmStress.h"

#include "vmem/Deref.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <random>
#include <utility>
#include <vector>

namespace VmStress {

namespace {

#pragma pack(push, 1)
struct StressRecord {
  uint64_t Next;
  uint32_t Id;
  uint32_t Version;
  uint16_t Size;
  uint16_t Spare;
};
#pragma pack(pop)
static_assert(sizeof(StressRecord) == 20);

constexpr uint16_t kMinSize = 24;
constexpr uint16_t kMaxSize = 600;
constexpr int kRounds = 4;
// Out of 100 visits: releases, inserts after the visited record, updates.
constexpr uint32_t kReleasePct = 4;
constexpr uint32_t kInsertPct = 4;
constexpr uint32_t kUpdatePct = 20;

uint8_t Pattern(uint32_t Id, uint32_t Version, uint32_t I) {
  return uint8_t((Id * 2654435761u >> 24) + Version * 31u + I);
}

struct ModelEntry {
  uint32_t Version;
  uint16_t Size;
  bool Live;
  bool Seen; // met by the final walk
};

struct OnPc {};
struct OnHost {};

// The two memories: take a block, give it back, reach its bytes.
uint64_t Get(OnPc, uint16_t Size) {
  return VirtMem::Possess(Size);
}
void Put(OnPc, uint64_t P, uint16_t Size) {
  VirtMem::VirtualPtr V = VirtMem::VirtualPtr(P);
  VirtMem::Depossess(V, Size);
}
uint8_t* Reach(OnPc, uint64_t P, VirtMem::AccessMode Mode) {
  const VirtMem::VirtualPtr V = VirtMem::VirtualPtr(P);
  return VirtMem::Deref(VirtMem::PageOf(V), VirtMem::OffsetOf(V), Mode).Host();
}
void Unpin(OnPc, uint64_t P) {
  VirtMem::UnStay(VirtMem::VirtualPtr(P));
}

// A record's Next field holds the link as 64 bits in either memory, so a host
// address has to come back from an integer.
uint8_t* HostAddress(uint64_t P) {
  return reinterpret_cast<uint8_t*>(uintptr_t(P)); // NOLINT(performance-no-int-to-ptr)
}
uint64_t Get(OnHost, uint16_t Size) {
  return uint64_t(uintptr_t(std::malloc(Size)));
}
void Put(OnHost, uint64_t P, uint16_t) {
  std::free(HostAddress(P));
}
uint8_t* Reach(OnHost, uint64_t P, VirtMem::AccessMode) {
  return HostAddress(P);
}
void Unpin(OnHost, uint64_t) {}

StressRecord HeaderOf(const uint8_t* B) {
  StressRecord R;
  std::memcpy(&R, B, sizeof R);
  return R;
}

void SetNext(uint8_t* B, uint64_t Next) {
  std::memcpy(B, &Next, sizeof Next);
}

// Writes a whole record: its header and its payload.
void FillRecord(uint8_t* B, uint64_t Next, uint32_t Id, uint32_t Version, uint16_t Size) {
  const StressRecord R{Next, Id, Version, Size, 0};
  std::memcpy(B, &R, sizeof R);
  for (uint32_t I = sizeof R; I < Size; ++I)
    B[I] = Pattern(Id, Version, I);
}

// The header agrees with the model, and so do the payload's ends (the
// whole payload is checked at the end).
bool QuickCheck(const StressRecord& R, const uint8_t* B, const std::vector<ModelEntry>& Model) {
  if (R.Id >= Model.size()) return false;
  const ModelEntry& E = Model[R.Id];
  if (!E.Live || E.Version != R.Version || E.Size != R.Size) return false;
  return B[sizeof R] == Pattern(R.Id, R.Version, sizeof R) &&
         B[R.Size - 1] == Pattern(R.Id, R.Version, R.Size - 1u);
}

struct Workload {
  std::mt19937 Gen;
  std::vector<ModelEntry> Model;
  uint64_t Head = 0;
  uint32_t Live = 0;
  uint64_t Ops = 0;
  uint32_t Bad = 0;
  bool OutOfMemory = false;
  uint16_t Refused = 0;
};

uint16_t RandomSize(Workload& W) {
  return uint16_t(kMinSize + W.Gen() % (kMaxSize - kMinSize + 1u));
}

// A new record of a random size with the next Id; 0 when refused.
template <typename Mem> uint64_t NewRecord(Mem M, Workload& W, uint64_t Next) {
  const uint16_t Size = RandomSize(W);
  const uint64_t P = Get(M, Size);
  if (P == 0) {
    W.OutOfMemory = true;
    W.Refused = Size;
    return 0;
  }
  const uint32_t Id = uint32_t(W.Model.size());
  W.Model.push_back(ModelEntry{0, Size, true, false});
  FillRecord(Reach(M, P, VirtMem::amWrite), Next, Id, 0, Size);
  ++W.Live;
  ++W.Ops;
  return P;
}

// Allocation order packs records into pages; the list is linked in a random
// order of them, so that a walk jumps from page to page.
template <typename Mem> void Build(Mem M, Workload& W, uint32_t Records) {
  std::vector<uint64_t> Made;
  Made.reserve(Records);
  for (uint32_t I = 0; I < Records; ++I) {
    const uint64_t P = NewRecord(M, W, 0);
    if (P == 0) break;
    Made.push_back(P);
  }
  // Drawn with the workload's own generator, not std::shuffle, whose draws
  // differ between standard libraries: a seed gives one workload everywhere.
  for (size_t I = Made.size(); I > 1; --I)
    std::swap(Made[I - 1], Made[W.Gen() % I]);
  for (size_t I = 0; I + 1 < Made.size(); ++I) {
    SetNext(Reach(M, Made[I], VirtMem::amWrite), Made[I + 1]);
    ++W.Ops;
  }
  W.Head = Made.empty() ? 0 : Made.front();
}

// One walk of the whole list; each record met is checked, then kept, updated,
// released, or given a new record behind it.
template <typename Mem> void Walk(Mem M, Workload& W) {
  uint64_t Prev = 0, Cur = W.Head;
  while (Cur != 0) {
    const uint8_t* B = Reach(M, Cur, VirtMem::amRead);
    const StressRecord R = HeaderOf(B);
    if (!QuickCheck(R, B, W.Model)) {
      // Its link cannot be trusted either.
      ++W.Bad;
      return;
    }
    ++W.Ops;
    const uint32_t Roll = W.Gen() % 100;
    if (Roll < kReleasePct) {
      if (Prev == 0)
        W.Head = R.Next;
      else
        SetNext(Reach(M, Prev, VirtMem::amWrite), R.Next);
      Put(M, Cur, R.Size);
      if (R.Id < W.Model.size()) W.Model[R.Id].Live = false;
      --W.Live;
      ++W.Ops;
      Cur = R.Next;
      continue;
    }
    if (Roll < kReleasePct + kInsertPct) {
      // The visited record is stayed while the new one is made, so that
      // its pointer outlives the dereferences in between.
      uint8_t* Pinned = Reach(M, Cur, VirtMem::amStay);
      const uint64_t N = NewRecord(M, W, R.Next);
      if (N != 0) SetNext(Pinned, N);
      Unpin(M, Cur);
      ++W.Ops;
      if (N != 0) {
        Prev = N;
        Cur = R.Next;
        continue;
      }
    } else if (Roll < kReleasePct + kInsertPct + kUpdatePct && R.Id < W.Model.size()) {
      ModelEntry& E = W.Model[R.Id];
      ++E.Version;
      FillRecord(Reach(M, Cur, VirtMem::amWrite), R.Next, R.Id, E.Version, R.Size);
      ++W.Ops;
    }
    Prev = Cur;
    Cur = R.Next;
  }
}

// Every record in the list, byte by byte, against the model; then every
// record the model holds live must have been met exactly once.
template <typename Mem> void Verify(Mem M, Workload& W) {
  uint32_t Met = 0;
  for (uint64_t Cur = W.Head; Cur != 0 && Met <= W.Live;) {
    const uint8_t* B = Reach(M, Cur, VirtMem::amRead);
    const StressRecord R = HeaderOf(B);
    ++Met;
    bool Good = R.Id < W.Model.size() && W.Model[R.Id].Live && !W.Model[R.Id].Seen &&
                W.Model[R.Id].Version == R.Version && W.Model[R.Id].Size == R.Size && R.Spare == 0;
    if (Good) {
      W.Model[R.Id].Seen = true;
      for (uint32_t I = sizeof R; I < R.Size && Good; ++I)
        Good = B[I] == Pattern(R.Id, R.Version, I);
    }
    if (!Good) {
      ++W.Bad;
      break;
    }
    Cur = R.Next;
  }
  for (const ModelEntry& E : W.Model)
    if (E.Live && !E.Seen) ++W.Bad;
  if (Met != W.Live) ++W.Bad;
}

// Gives every record back, walking the list once more.
template <typename Mem> void ReleaseAll(Mem M, Workload& W) {
  for (uint64_t Cur = W.Head; Cur != 0 && W.Live > 0; --W.Live) {
    const StressRecord R = HeaderOf(Reach(M, Cur, VirtMem::amRead));
    Put(M, Cur, R.Size);
    Cur = R.Next;
  }
  W.Head = 0;
}

template <typename Mem> StressResult Run(Mem M, const StressPlan& Plan) {
  Workload W;
  W.Gen.seed(Plan.Seed);
  W.Model.reserve(size_t(Plan.Records) * 2u);
  const auto Start = std::chrono::steady_clock::now();
  Build(M, W, Plan.Records);
  for (int Round = 0; Round < kRounds && !W.OutOfMemory && W.Bad == 0; ++Round)
    Walk(M, W);
  const auto End = std::chrono::steady_clock::now();
  Verify(M, W);
  const StressResult Result{W.Ops,         std::chrono::duration<double>(End - Start).count(),
                            W.Live,        W.Bad,
                            W.OutOfMemory, W.Refused};
  if (W.Bad == 0) ReleaseAll(M, W);
  return Result;
}

} // namespace

StressResult RunOnPc(const StressPlan& Plan) {
  return Run(OnPc{}, Plan);
}
StressResult RunOnHost(const StressPlan& Plan) {
  return Run(OnHost{}, Plan);
}

} // namespace VmStress
