/*
 * Walks the manager's live structures and returns a failed assertion that names the first broken
 * rule and its place. TakeCensus records the pool right after start-up, and CheckInvariants later
 * measures the same pool against that record. The order of its checks matters: the range of
 * HighPage comes first because the frame walk indexes by page number, and the frame walk proves
 * that the list ends before the slot check follows it without a bound. The table check comes after
 * the slot check has shown that Table points into page 0. The files and the clock come last.
 */
#include "tests/support/Invariants.h"

#include "ems/EmsLim.h"
#include "vmem/Deref.h"
#include "vmem/TestSeam.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <sstream>

namespace proof {

using namespace VirtMem;

namespace {

// Bytes 0..4674 of page 0: byte 0 belongs to no block, 1..4674 are the table.
constexpr uint16_t kTableEnd = 1 + sizeof(FreeTable);

// A byte range of one page, [Start, End).
struct Extent {
  uint16_t Page;
  uint32_t Start;
  uint32_t End;
  const char* What; // "free", "live" or "table"
};

// The size is End - Start, so the table's extent reads "byte 0 and the table: page 0 offset 0 size
// 4675".
std::string Describe(const Extent& E) {
  std::ostringstream S;
  S << E.What << " page " << E.Page << " offset " << E.Start << " size " << E.End - E.Start;
  return S.str();
}

std::string Describe(VirtualPtr P, uint32_t Size) {
  std::ostringstream S;
  S << "page " << PageOf(P) << " offset " << OffsetOf(P) << " size " << Size;
  return S.str();
}

testing::AssertionResult Fail(const std::string& Why) {
  return testing::AssertionFailure() << Why;
}

// One walk of the list checks each frame by itself, while Halves and Pages mark what earlier
// frames have claimed, so a second claim is found on the spot. The totals can be judged only after
// the walk.
testing::AssertionResult CheckFrames(const PoolCensus& Census, const CheckOptions& Options) {
  uint32_t Count = 0, Conventional = 0, Ems = 0;
  std::vector<uint32_t> Areas;
  // Seen: each EMS half (2 per EMS page) and each page of 0..HighPage.
  std::vector<bool> Halves(size_t(EmsLim::EmsPages) * 2);
  // Indexed by page number. The range test on PageNo below and the limit on HighPage in
  // CheckInvariants keep the index under SlotCount.
  std::vector<bool> Pages(SlotCount);
  for (pc::FarPtr<PageFrame> F = Frames; !F.IsNil(); F = F->Next) {
    // The census bounds the walk: a list that loops fails here after Census.Frames steps instead
    // of running on for ever.
    if (++Count > Census.Frames) return Fail("the frame list is longer than at start-up");
    const auto Id = [&] { return "frame " + std::to_string(Count - 1); };
    if (F->Dirty > 1) return Fail(Id() + ": Dirty is neither 0 nor 1");
    // The stamp and the count must tell the same story, so the tests below go both ways: the stamp
    // needs a count of 1 or more, and a count above 0 needs the stamp.
    const bool Stayed = F->LastUse == StayedStamp;
    if (Stayed && F->EmsPage != -1) return Fail(Id() + ": stayed in an EMS frame");
    if (Stayed && F->StayCount < 1) return Fail(Id() + ": StayedStamp with a count below 1");
    if (!Stayed && F->StayCount > 0) return Fail(Id() + ": stayed but not StayedStamp");
    // With AllowExcessUnStay a count of -1 passes and -2 still fails.
    if (!Stayed && F->StayCount < (Options.AllowExcessUnStay ? -1 : 0))
      return Fail(Id() + ": negative stay count");
    // A stamp may run ahead of the clock by the bonus: with UseClock at 100, a stamp of 612 passes
    // and 613 fails.
    if (!Stayed && (F->LastUse < 0 || F->LastUse > UseClock + DirtyBonus))
      return Fail(Id() + ": stamp outside 0..UseClock + 512");
    if (F->EmsPage == -1) {
      ++Conventional;
      if (F->EmsOffset != 0) return Fail(Id() + ": conventional with EmsOffset");
      Areas.push_back(F->Memory.LinearAddr());
    } else {
      ++Ems;
      // Tested before EmsPage is used as an index into Halves below.
      if (F->EmsPage < 0 || F->EmsPage >= int32_t(EmsLim::EmsPages))
        return Fail(Id() + ": EmsPage outside the allocated pages");
      if (F->EmsOffset != 0 && F->EmsOffset != PageSize)
        return Fail(Id() + ": EmsOffset neither 0 nor 8192");
      // The frame's pointer must be the one worked out afresh from its EMS page's window and its
      // half.
      if (!(F->Memory == pc::FarBytes::Make(PhysSegment(uint16_t(F->EmsPage)), F->EmsOffset)))
        return Fail(Id() + ": EMS memory is not its window");
      // Two entries per EMS page: page 3 with offset 8192 gives 3 * 2 + 1 = 7, its lower half
      // gives 6.
      const size_t Half = size_t(F->EmsPage) * 2 + (F->EmsOffset != 0 ? 1 : 0);
      if (Halves[Half]) return Fail(Id() + ": an EMS half serves two frames");
      Halves[Half] = true;
    }
    if (F->PageNo < 0 || F->PageNo > HighPage) return Fail(Id() + ": page outside 0..HighPage");
    if (Pages[size_t(F->PageNo)]) return Fail(Id() + ": two frames hold one page");
    Pages[size_t(F->PageNo)] = true;
    // The link must hold in both directions; CheckSlots follows it from the slot's side.
    if (!(Slots[F->PageNo % SlotCount].Frame == F))
      return Fail(Id() + ": its page's slot does not point at it");
  }
  if (Count != Census.Frames) return Fail("the frame list is shorter than at start-up");
  if (Conventional != Census.Conventional || Ems != Census.EmsFrames)
    return Fail("the numbers of conventional and EMS frames changed");
  // The census keeps its areas sorted, so the order of the frames in the list does not matter
  // here.
  std::sort(Areas.begin(), Areas.end());
  if (Areas != Census.ConventionalAreas) return Fail("the conventional areas changed");
  return testing::AssertionSuccess();
}

// The same links seen from the slots. Owned must be 1 for pages 0..HighPage and 0 beyond, and a
// page without a frame is simply not resident.
testing::AssertionResult CheckSlots() {
  uint32_t Resident = 0;
  for (uint16_t S = 0; S < SlotCount; ++S) {
    const PageSlot& Slot = Slots[S];
    const auto Id = [S] { return "slot " + std::to_string(S); };
    if (Slot.PageNo != int16_t(S)) return Fail(Id() + ": PageNo is not its own number");
    if (Slot.Owned != (S <= HighPage ? 1 : 0)) return Fail(Id() + ": Owned is wrong");
    if (Slot.Frame.IsNil()) continue;
    ++Resident;
    if (S > HighPage) return Fail(Id() + ": a frame for a page beyond HighPage");
    if (Slot.Frame->PageNo != int16_t(S)) return Fail(Id() + ": its frame holds another page");
  }
  uint32_t Frames_ = 0;
  for (pc::FarPtr<PageFrame> F = Frames; !F.IsNil(); F = F->Next)
    ++Frames_;
  // Listed frames are known to have slots that point back at them. Equal numbers then rule out a
  // slot that points at a frame outside the list.
  if (Resident != Frames_) return Fail("resident pages and frames differ in number");
  // The free-block table lies in page 0 and is reached through a plain pointer, which would go
  // stale if the page left its frame. Hence the stay and the exact address.
  const pc::FarPtr<PageFrame> Zero = Slots[0].Frame;
  if (Zero.IsNil() || Zero->LastUse != StayedStamp) return Fail("page 0 is not stayed");
  if (!(Table.As<uint8_t>() == Zero->Memory + 1)) return Fail("Table is not page 0, offset 1");
  return testing::AssertionSuccess();
}

// Collects the free blocks from the lists, the caller's live blocks and the table's own bytes as
// extents, then looks for overlaps among them all in one sorted pass.
testing::AssertionResult CheckTable(const std::vector<LiveBlock>& Live,
                                    const CheckOptions& Options) {
  const FreeTable& T = *Table;
  // The list on which a node was met, -1 for none yet.
  std::vector<int> OnList(NodeCount, -1);
  std::vector<Extent> Extents;
  uint32_t Free = 0;
  for (uint16_t B = 0; B < BucketCount; ++B) {
    uint32_t Steps = 0;
    for (uint16_t N = T.Heads[B]; N != 0; N = T.Nodes[N].Next) {
      const auto Id = [N, B] {
        return "node " + std::to_string(N) + " on list " + std::to_string(B);
      };
      // Must come first: the tests that follow use N as an index.
      if (N >= NodeCount) return Fail(Id() + ": index out of range");
      if (++Steps > NodeCount) return Fail(Id() + ": the list loops");
      // The mark also stops a list that comes back to a node it has passed.
      if (OnList[N] != -1) return Fail(Id() + ": the node stands on two lists");
      OnList[N] = B;
      if (!T.NodeUsed[N]) return Fail(Id() + ": listed but not in use");
      const FreeNode& Node = T.Nodes[N];
      const uint16_t Page = PageOf(Node.Addr);
      if (Page % BucketCount != B) return Fail(Id() + ": page of another bucket");
      if (Page > HighPage) return Fail(Id() + ": page beyond HighPage");
      if (Node.Size == 0) return Fail(Id() + ": an empty block");
      // A block may end exactly at the page's end: offset 8000 with size 192 passes, with size 193
      // it fails.
      if (uint32_t(OffsetOf(Node.Addr)) + Node.Size > PageSize)
        return Fail(Id() + ": block runs past its page: " + Describe(Node.Addr, Node.Size));
      Extents.push_back(
          {Page, OffsetOf(Node.Addr), uint32_t(OffsetOf(Node.Addr)) + Node.Size, "free"});
      Free += Node.Size;
    }
  }
  // Index 0 ends a list, so node 0 can never stand on one.
  if (T.NodeUsed[0]) return Fail("node 0 is marked in use");
  for (uint16_t N = 1; N < NodeCount; ++N)
    if (T.NodeUsed[N] && OnList[N] == -1)
      return Fail("node " + std::to_string(N) + " is in use but on no list");
  if (T.Cursor >= NodeCount) return Fail("the cursor is out of range");

  uint32_t LiveBytes = 0;
  for (const LiveBlock& L : Live) {
    if (L.P == Nil) return Fail("a live block at nil");
    if (PageOf(L.P) > HighPage) return Fail("a live block beyond HighPage");
    if (uint32_t(OffsetOf(L.P)) + L.Size > PageSize) return Fail("a live block runs past its page");
    Extents.push_back({PageOf(L.P), OffsetOf(L.P), uint32_t(OffsetOf(L.P)) + L.Size, "live"});
    LiveBytes += L.Size;
  }
  // As an extent of its own, the table is guarded against free and live blocks by the same overlap
  // test.
  Extents.push_back({0, 0, kTableEnd, "byte 0 and the table:"});
  // Sorted as one number each: page, start and end (each fits 14 bits) and
  // the extent's index, which the sort carries along.
  std::vector<uint64_t> Keys(Extents.size());
  for (size_t I = 0; I < Extents.size(); ++I) {
    // The page sits in the top bits, so extents sort by page, then by start. The index in the low
    // 27 bits leads back to the extent and its text.
    const Extent& E = Extents[I];
    Keys[I] = uint64_t(E.Page) << 55 | uint64_t(E.Start) << 41 | uint64_t(E.End) << 27 | I;
  }
  std::sort(Keys.begin(), Keys.end());
  constexpr uint64_t kIndex = (uint64_t(1) << 27) - 1;
  // Neighbours are enough: when each extent starts at or after the end of the one before, the ends
  // rise as well, so no distant pair can overlap. An extent ending at 300 and one starting at 300
  // merely touch.
  for (size_t I = 1; I < Keys.size(); ++I) {
    const Extent& A = Extents[Keys[I - 1] & kIndex];
    const Extent& B = Extents[Keys[I] & kIndex];
    if (A.Page == B.Page && B.Start < A.End) return Fail(Describe(A) + " overlaps " + Describe(B));
  }
  if (Options.ExpectNoLoss) {
    // With HighPage at 5 the three sums must come to 6 * 8192 = 49152 bytes.
    const uint32_t All = uint32_t(HighPage + 1) * PageSize;
    if (Free + LiveBytes + kTableEnd != All)
      return Fail("free, live and table bytes are " + std::to_string(Free + LiveBytes + kTableEnd) +
                  ", not all " + std::to_string(All) + " bytes of the pages");
  }
  return testing::AssertionSuccess();
}

// Covers what lies outside the pool: the page buffer, the lengths of the two open files and the
// clock.
testing::AssertionResult CheckFiles() {
  static const uint8_t kZero[PageSize] = {};
  if (std::memcmp(PageBuf, kZero, PageSize) != 0) return Fail("PageBuf is not zero");
  struct stat St {};
  if (!SwapFile.Open || ::fstat(SwapFile.Fd, &St) != 0) return Fail("the swap file is not open");
  if (St.st_size != off_t(HighPage + 1) * PageSize)
    return Fail("the swap file holds " + std::to_string(St.st_size) + " bytes for " +
                std::to_string(HighPage + 1) + " pages");
  // This file has an entry for each of the SlotCount slots, so its length does not follow
  // HighPage.
  if (!SlotFile.Open || ::fstat(SlotFile.Fd, &St) != 0) return Fail("the slot file is not open");
  if (St.st_size != off_t(SlotCount) * sizeof(PageSlot))
    return Fail("the slot file's size changed");
  if (UseClock < 0 || UseClock > ClockLimitInForce())
    return Fail("the clock is outside 0..ClockLimit");
  return testing::AssertionSuccess();
}

} // namespace

// Call it before the first operation; a later census would take a changed pool for the standard.
PoolCensus TakeCensus() {
  PoolCensus C;
  for (pc::FarPtr<PageFrame> F = Frames; !F.IsNil(); F = F->Next) {
    ++C.Frames;
    if (F->EmsPage == -1) {
      ++C.Conventional;
      C.ConventionalAreas.push_back(F->Memory.LinearAddr());
    } else {
      ++C.EmsFrames;
    }
  }
  std::sort(C.ConventionalAreas.begin(), C.ConventionalAreas.end());
  return C;
}

uint16_t NodesInUse() {
  uint16_t N = 0;
  for (uint16_t I = 0; I < NodeCount; ++I)
    N += Table->NodeUsed[I] ? 1 : 0;
  return N;
}

uint32_t FreeBytes() {
  // At most NodeCount nodes a list: a list that loops is the walk's to report.
  uint32_t Sum = 0;
  for (uint16_t B = 0; B < BucketCount; ++B) {
    uint32_t Steps = 0;
    for (uint16_t N = Table->Heads[B]; N != 0 && N < NodeCount && Steps++ < NodeCount;
         N = Table->Nodes[N].Next)
      Sum += Table->Nodes[N].Size;
  }
  return Sum;
}

testing::AssertionResult CheckInvariants(const PoolCensus& Census,
                                         const std::vector<LiveBlock>& Live,
                                         const CheckOptions& Options) {
  // Frames hold distinct pages, so seven frames need HighPage to be 6 at least. The upper limit
  // keeps the walks below inside Slots.
  if (HighPage < int16_t(Census.Frames) - 1 || HighPage >= int16_t(SlotCount))
    return Fail("HighPage " + std::to_string(HighPage) + " outside its range");
  if (GrowthBeeped != (HighPage > int16_t(Census.Frames) - 1))
    return Fail("GrowthBeeped does not tell whether the space has grown");
  if (testing::AssertionResult R = CheckFrames(Census, Options); !R) return R;
  if (testing::AssertionResult R = CheckSlots(); !R) return R;
  if (testing::AssertionResult R = CheckTable(Live, Options); !R) return R;
  return CheckFiles();
}

} // namespace proof
