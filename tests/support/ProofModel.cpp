/*
 * Drives the manager with chosen operations and keeps a second account of what must be true after
 * each. Start begins a run and takes the census, Step performs one operation drawn from Choices,
 * and Finish gives everything back, shuts the manager down and examines the swap file. The account
 * consists of the blocks held, the pointers of stayed pages, a shadow copy of each page and the
 * expected console text and tones. Writes go to both the shadow and the real page, so later reads
 * and content checks can compare them. Once MayHaveLost_ is set, the checks stop asking that the
 * free bytes add up.
 */
#include "tests/support/ProofModel.h"

#include "ems/EmsLim.h"
#include "pc/Console.h"
#include "pc/Speaker.h"
#include "tests/support/TestPc.h"
#include "vmem/Deref.h"
#include "vmem/TestSeam.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <sstream>

namespace proof {

using namespace VirtMem;

namespace {

// The first offset of page 0 behind the table, 4675, which leaves 8192 - 4675 = 3517 bytes for
// blocks.
constexpr uint16_t kTableEnd = 1 + sizeof(FreeTable);
// The two pitches by which the speaker log is searched: this one for the alarm of a refused
// request, the next for the growth of the space.
constexpr uint16_t kAlarmHz = 220;
constexpr uint16_t kGrowthHz = 660;
// Sizes where the allocator's arithmetic turns: single bytes, the heap's
// unit, the demonstration's record, page 0's remainder and whole pages.
constexpr uint16_t kEdgeSizes[] = {1,    2,    3,    7,    8,    9,    263,  264, 265,
                                   3516, 3517, 3518, 4096, 4674, 7928, 8191, 8192};

std::string Where(uint16_t PageNo, uint16_t Offset) {
  return "page " + std::to_string(PageNo) + " offset " + std::to_string(Offset);
}

// The page's bytes where they are now: its frame, or its record on disk.
// Reads the frame without Deref, so the check leaves stamps and paging alone.
const uint8_t* Resident(uint16_t PageNo) {
  // Null means that the page is in no frame and its record has to be read instead.
  const pc::FarPtr<PageFrame> F = Slots[PageNo].Frame;
  if (F.IsNil()) return nullptr;
  // EMS pages share windows, so this one must be mapped before its bytes are read. The pointer
  // returned is good until another page is mapped into the same window.
  if (F->EmsPage != -1) MapEmsFrame(uint16_t(F->EmsPage));
  return F->Memory.Host();
}

// Len bytes of the stream that Seed names: what a write puts into a block.
// Eight bytes per turn of a small mixing function, as cheap as the bytes are.
void Fill(uint8_t* Out, uint16_t Len, uint64_t Seed) {
  // The last turn copies just what remains: a length of 20 is filled as 8, 8 and 4 bytes. The same
  // seed gives the same bytes again.
  for (uint16_t K = 0; K < Len; K = uint16_t(K + 8)) {
    uint64_t Z = (Seed += 0x9E3779B97F4A7C15u);
    Z = (Z ^ (Z >> 30)) * 0xBF58476D1CE4E5B9u;
    Z = (Z ^ (Z >> 27)) * 0x94D049BB133111EBu;
    Z ^= Z >> 31;
    std::memcpy(Out + K, &Z, std::min<size_t>(8, size_t(Len - K)));
  }
}

// The first byte where Have differs from Want, skipping page 0's table.
int FirstDifference(uint16_t PageNo, const uint8_t* Have, const uint8_t* Want) {
  // The shadow does not follow the table's changes, so on page 0 byte 0 is compared by itself and
  // the rest from kTableEnd on. The result is -1 when all compared bytes agree.
  const uint32_t From = PageNo == 0 ? kTableEnd : 0;
  if (PageNo == 0 && Have[0] != Want[0]) return 0;
  if (std::memcmp(Have + From, Want + From, PageSize - From) == 0) return -1;
  // Needs no upper limit: memcmp has just found a difference in this range.
  for (uint32_t I = From;; ++I)
    if (Have[I] != Want[I]) return int(I);
}

// Counts over the whole log, so callers compare totals and not what a single step added.
size_t CountTones(uint16_t Hz) {
  const auto& Log = pc::SpeakerLog();
  return size_t(std::count_if(Log.begin(), Log.end(),
                              [Hz](const pc::SpeakerEvent& E) { return E.Hz == Hz; }));
}

} // namespace

// Each EMS page serves two frames, and those cost the heap their frame records but no page memory.
// Two conventional frames and five EMS pages take 2 * 8192 bytes plus 12 times FrameCost.
uint32_t HeapFor(uint16_t Conventional, uint16_t EmsPages) {
  return uint32_t(PageSize) * Conventional + FrameCost * (Conventional + 2u * EmsPages);
}

pc::MachineProfile ProfileFor(const PoolConfig& Config) {
  pc::MachineProfile P = testpc::TestProfile();
  P.HeapBytes = HeapFor(Config.Conventional, Config.EmsPages);
  P.Ems.Installed = Config.EmsPages > 0;
  // Two pages more than are free, so that the total and the free count differ and cannot be
  // mistaken for each other.
  P.Ems.TotalPages = uint16_t(Config.EmsPages + 2);
  P.Ems.FreePages = Config.EmsPages;
  P.Ems.Software = Config.Software;
  P.Ems.Version = Config.Version32 ? 0x32 : 0x40;
  return P;
}

// Built on the first call and kept, so the reference stays valid: three pools for each of 1 to 6
// conventional frames and four special ones, 22 in all.
const std::vector<PoolConfig>& StandardPools() {
  static const std::vector<PoolConfig> Pools = [] {
    std::vector<PoolConfig> V;
    for (uint16_t C = 1; C <= 6; ++C) {
      const std::string N = std::to_string(C);
      V.push_back({"Conv" + N, C, 0});
      // Six EMS pages over four windows: pages 0 and 4, 1 and 5 share one.
      V.push_back({"Conv" + N + "EmsHardware", C, 6, false});
      V.push_back({"Conv" + N + "EmsSoftware", C, 6, true});
    }
    V.push_back({"Conv2Ems32", 2, 5, false, true});
    V.push_back({"Conv3NoEms", 3, 4, false, false, true});
    V.push_back({"Conv3Ems2ToLimit", 3, 2, false, false, false, true});
    V.push_back({"Conv2ToLimit", 2, 0, false, false, false, true});
    return V;
  }();
  return Pools;
}

// Gives a number in 0..N-1, from the generator or from the input's bytes. For N up to 1 nothing is
// drawn, so no input is spent where there is no choice.
uint32_t Choices::Below(uint32_t N) {
  if (N <= 1) return 0;
  if (FromRng_) return uint32_t(Rng_() % N);
  uint32_t V = 0;
  // Takes as few bytes as can cover N. For N = 4097 the bytes 0x12 and 0x34 form 4660, and 4660 %
  // 4097 gives 563.
  const int Bytes = N <= 0x100 ? 1 : N <= 0x10000 ? 2 : 4;
  // Past the end of the input the bytes count as 0, so a short input still gives a complete and
  // repeatable run.
  for (int I = 0; I < Bytes; ++I)
    V = (V << 8) | (Pos_ < Size_ ? Data_[Pos_++] : 0);
  return V % N;
}

std::vector<LiveBlock> Model::LiveBlocks() const {
  std::vector<LiveBlock> L;
  for (const Block& B : Blocks_)
    L.push_back({B.P, B.Size});
  return L;
}

// Call it before Step: the census, the stay limit and the shadow pages that the operations rely on
// are set up here.
testing::AssertionResult Model::Start(const PoolConfig& Config) {
  Config_ = Config;
  InitVirtual(Config.NoEms);
  // Taken straight after start-up, because the later invariant checks compare the pool with it.
  Census_ = TakeCensus();
  const uint16_t WantEms = Config.NoEms ? 0 : uint16_t(2 * Config.EmsPages);
  if (Config.ExpectPool &&
      (Census_.Conventional != Config.Conventional || Census_.EmsFrames != WantEms))
    return testing::AssertionFailure()
           << Config.Name << ": start-up made " << Census_.Conventional << " conventional and "
           << Census_.EmsFrames << " EMS frames, not " << Config.Conventional << " and " << WantEms;
  // Without EMS one frame must stay free for paging; with it, a stay of a
  // page in EMS needs one unstayed conventional frame.
  const int Limit = std::min<int>(Census_.Conventional - 1, Census_.Frames - 2);
  // Three conventional frames without EMS allow min(2, 1) = 1 stayed page, and with 12 EMS frames
  // min(2, 13) = 2. A single frame alone gives -1, which becomes 0.
  MaxStayedPages_ = uint16_t(std::max(Limit, 0));
  Pages_.clear();
  FollowGrowth();
  // Sized for all slots at once, so growth never has to extend it, unlike Pages_.
  PageStays_.assign(SlotCount, 0);
  // Start-up gives every page one block; with more pages than the 511 nodes
  // it has already reclaimed one.
  MayHaveLost_ = HighPage + 1 > NodeCount - 1;
  // What start-up itself printed and sounded becomes the baseline for CheckQuiet.
  AcceptOutput();
  Figures_.MaxHighPage = HighPage;
  return CheckAll();
}

void Model::AcceptOutput() {
  FollowGrowth();
  Console_ = pc::ConsoleText();
  Alarms_ = CountTones(kAlarmHz);
  // CheckQuiet adds one tone once the space has grown, so the same one is taken off here. With
  // growth behind it and one tone in the log the baseline is 0, and CheckQuiet again expects 1.
  GrowthTones_ = CountTones(kGrowthHz) - (HighPage > int16_t(Census_.Frames) - 1 ? 1 : 0);
}

// The limit binds new pages alone. Page 0 is stayed for the table already, and another stay of a
// stayed page takes no further frame.
bool Model::MayStay(uint16_t PageNo) const {
  return PageNo == 0 || PageStays_[PageNo] > 0 || StayedPages_ < MaxStayedPages_;
}

// Tells whether some free block is large enough, which means that the request need not grow the
// space. Size 0 is met by the first node found.
bool Model::TableCanMeet(uint16_t Size) const {
  // At most NodeCount nodes a list: a list that loops is the walk's to report.
  for (uint16_t B = 0; B < BucketCount; ++B) {
    uint32_t Steps = 0;
    for (uint16_t N = Table->Heads[B]; N != 0 && N < NodeCount && Steps++ < NodeCount;
         N = Table->Nodes[N].Next)
      if (Table->Nodes[N].Size >= Size) return true;
  }
  return false;
}

bool Model::FreeNodeBesideCursor() const {
  // The first two free nodes from 1: one of them is not the cursor's.
  const uint8_t* Used = Table->NodeUsed;
  const uint8_t* End = Used + NodeCount;
  const void* First = std::memchr(Used + 1, 0, size_t(End - Used - 1));
  if (First == nullptr) return false;
  const uint8_t* At = static_cast<const uint8_t*>(First);
  // When the first free node is the cursor's, a second one is needed. With the cursor at 5 and
  // nodes 1 to 4 in use, a free node 5 does not count and the search goes on from 6.
  if (At - Used != Table->Cursor) return true;
  return At + 1 < End && std::memchr(At + 1, 0, size_t(End - At - 1)) != nullptr;
}

uint16_t Model::PickSize(Choices& C) {
  // In pools that run to the limit, three draws in four ask for 4096 to 8192 bytes. At most two
  // such blocks fit a page, so the space fills quickly.
  if (Config_.ToLimit && C.Below(4) != 0) return uint16_t(4096 + C.Below(4097));
  // Otherwise a quarter of the draws are edge sizes, a quarter run over 1..8192 and half stay
  // within 1..512.
  switch (C.Below(4)) {
  case 0:
    return kEdgeSizes[C.Below(std::size(kEdgeSizes))];
  case 1:
    return uint16_t(1 + C.Below(8192));
  default:
    return uint16_t(1 + C.Below(512));
  }
}

// Call it after an operation that may have grown the space and before Pages_ is indexed by a new
// page. The pages are held by pointer, so their bytes stay put when the vector grows.
void Model::FollowGrowth() {
  while (Pages_.size() < size_t(HighPage) + 1)
    Pages_.push_back(std::make_unique<Page>());
  Figures_.MaxHighPage = std::max(Figures_.MaxHighPage, HighPage);
}

void Model::RemoveBlock(size_t I) {
  Blocks_.erase(Blocks_.begin() + ptrdiff_t(I));
  for (Held& H : Held_)
    if (H.Block > I) --H.Block;
}

testing::AssertionResult Model::DoPossess(Choices& C) {
  // One in 40: a request of 0 bytes, which hands out nothing.
  const uint16_t Size = C.Below(40) == 0 ? 0 : PickSize(C);
  // With one conventional frame and no EMS, page 0 is pinned in the only
  // frame: growth would find no frame to take the new page.
  if (Census_.Frames == 1 && !TableCanMeet(Size)) return testing::AssertionSuccess();
  // Kept from before the call, both to bound the growth and to judge whether nil was a proper
  // answer.
  const int16_t Before = HighPage;
  // The free bytes matter for a request of 0 bytes alone, which adds none.
  const uint32_t FreeBefore = Size == 0 ? FreeBytes() : 0;
  const VirtualPtr P = Possess(Size);
  if (HighPage > Before + 1 || HighPage >= int16_t(SlotCount))
    return testing::AssertionFailure() << "Possess grew the space by more than one page";
  FollowGrowth();
  // Nil is accepted only when the space already had its last page. The refusal prints a message
  // and sounds the alarm, so both are added to what CheckQuiet expects.
  if (P == Nil) {
    if (Before != int16_t(SlotCount - 1))
      return testing::AssertionFailure()
             << "Possess(" << Size << ") gave nil below the 512-page limit (HighPage " << Before
             << ")";
    ++Figures_.NilPossess;
    Console_ += std::string(Diag::CannotHelp.Text) + "\n";
    ++Alarms_;
    return testing::AssertionSuccess();
  }
  if (Size == 0) {
    // Even a request of 0 bytes may add a page, and the free bytes then rise by exactly that page.
    const uint32_t Grown = uint32_t(HighPage - Before) * PageSize;
    if (!MayHaveLost_ && FreeBytes() != FreeBefore + Grown)
      return testing::AssertionFailure() << "Possess(0) changed the free bytes";
    return testing::AssertionSuccess();
  }
  if (uint32_t(OffsetOf(P)) + Size > PageSize || PageOf(P) > HighPage)
    return testing::AssertionFailure() << "Possess(" << Size << ") gave a block outside its page "
                                       << Where(PageOf(P), OffsetOf(P));
  Blocks_.push_back({P, Size, 0});
  ++Figures_.Possessed;
  Figures_.MaxLive = std::max<uint16_t>(Figures_.MaxLive, uint16_t(Blocks_.size()));
  return testing::AssertionSuccess();
}

// Picks a block and a range inside it, calls Deref and compares the result with the model. A write
// also stores new bytes; a read checks the old ones.
testing::AssertionResult Model::DoAccess(Choices& C, bool Write) {
  const size_t I = C.Below(uint32_t(Blocks_.size()));
  Block& B = Blocks_[I];
  const uint16_t PageNo = PageOf(B.P);
  static constexpr AccessMode kReadModes[] = {amRead, amWrite, amStay, 3};
  static constexpr AccessMode kWriteModes[] = {amWrite, amStay, 3};
  AccessMode Mode = Write ? kWriteModes[C.Below(3)] : kReadModes[C.Below(4)];
  // A stay beyond the limit would leave the manager short of frames for paging, so it becomes a
  // plain access.
  if (Mode == amStay && !MayStay(PageNo)) Mode = Write ? amWrite : amRead;
  // Start and length stay inside the block: of 100 bytes with Inner at 30, Len is 1 to 70. This
  // needs a size above 0, which DoPossess sees to.
  const uint16_t Inner = uint16_t(C.Below(B.Size));
  const uint16_t Offset = uint16_t(OffsetOf(B.P) + Inner);
  const uint16_t Len = uint16_t(1 + C.Below(uint32_t(B.Size - Inner)));
  // One choice and the step's number name the bytes: an input spends its
  // bytes on the steps, not on the data.
  const uint64_t Seed = Figures_.Steps << 8 | C.Below(256);

  // Read before the call, since Deref may move the page to another frame and the old place would
  // be lost.
  const pc::FarPtr<PageFrame> Was = Slots[PageNo].Frame;
  const bool WasInEms = !Was.IsNil() && Was->EmsPage != -1;
  const pc::FarBytes R = Deref(PageNo, Offset, Mode);
  FollowGrowth();
  const pc::FarPtr<PageFrame> F = Slots[PageNo].Frame;
  // The pointer must be the frame's memory plus the offset, and that frame must now hold this
  // page.
  if (F.IsNil() || F->PageNo != int16_t(PageNo) || !(R == F->Memory + Offset))
    return testing::AssertionFailure() << "Deref(" << Where(PageNo, Offset) << ", " << Mode
                                       << ") gave a pointer outside the page's frame";
  if (Mode == amStay) {
    if (F->EmsPage != -1) return testing::AssertionFailure() << "a stayed page left in EMS";
    // The first stay of a page uses up one of the pages allowed, further ones raise its count
    // alone. Page 0 is left out, as its frame is taken in any case.
    if (PageNo != 0 && PageStays_[PageNo]++ == 0) ++StayedPages_;
    ++B.Stays;
    // Keeps the address of the block's start and not of this access, so that DoHeldWrite can
    // choose a new place in the block.
    Held_.push_back({I, F->Memory + OffsetOf(B.P)});
    ++Figures_.Stays;
    Figures_.EmsStays += WasInEms;
  }
  uint8_t* Host = R.Host();
  uint8_t* Shadow = Pages_[PageNo]->data() + Offset;
  if (Write) {
    // The shadow is written first and then copied to the page, so both hold the same bytes.
    Fill(Shadow, Len, Seed);
    std::memcpy(Host, Shadow, Len);
    ++Figures_.Writes;
  } else {
    ++Figures_.Reads;
    if (std::memcmp(Host, Shadow, Len) != 0)
      return testing::AssertionFailure() << "read back through Deref(" << Where(PageNo, Offset)
                                         << ", " << Mode << ") differs from what was written";
  }
  return testing::AssertionSuccess();
}

// Writes through a pointer kept since the stay, without a new Deref. That works only while the
// page keeps its frame, so the frame, the address and the stamp are tested before a byte is
// written.
testing::AssertionResult Model::DoHeldWrite(Choices& C) {
  const Held& H = Held_[C.Below(uint32_t(Held_.size()))];
  const Block& B = Blocks_[H.Block];
  const uint16_t PageNo = PageOf(B.P);
  const pc::FarPtr<PageFrame> F = Slots[PageNo].Frame;
  if (F.IsNil() || !(F->Memory + OffsetOf(B.P) == H.Ptr) || F->LastUse != StayedStamp)
    return testing::AssertionFailure()
           << "the stayed " << Where(PageNo, OffsetOf(B.P)) << " moved before its UnStay";
  const uint16_t Inner = uint16_t(C.Below(B.Size));
  const uint16_t Len = uint16_t(1 + C.Below(uint32_t(B.Size - Inner)));
  uint8_t* Host = H.Ptr.Host() + Inner;
  uint8_t* Shadow = Pages_[PageNo]->data() + OffsetOf(B.P) + Inner;
  // Step 5 with choice 7 gives the seed 5 * 256 + 7 = 1287, so writes of different steps never
  // share a seed.
  Fill(Shadow, Len, Figures_.Steps << 8 | C.Below(256));
  std::memcpy(Host, Shadow, Len);
  ++Figures_.Writes;
  return testing::AssertionSuccess();
}

// Ends one stay through a random address in the page, then checks that the page is released
// exactly when its last stay is gone.
testing::AssertionResult Model::DoUnStay(size_t HeldIndex, Choices& C) {
  Block& B = Blocks_[Held_[HeldIndex].Block];
  const uint16_t PageNo = PageOf(B.P);
  // Any address inside the page names it; page 0's first byte would be nil.
  const uint16_t Offset = uint16_t(PageNo == 0 ? 1 + C.Below(PageSize - 1) : C.Below(PageSize));
  UnStay(MakeVirtualPtr(PageNo, Offset));
  Held_.erase(Held_.begin() + ptrdiff_t(HeldIndex));
  --B.Stays;
  // Other blocks may have stays in the same page, so it leaves the count of stayed pages only when
  // its own count reaches 0.
  if (PageNo != 0 && --PageStays_[PageNo] == 0) --StayedPages_;
  ++Figures_.UnStays;
  const pc::FarPtr<PageFrame> F = Slots[PageNo].Frame;
  const bool StillStayed = PageNo == 0 || PageStays_[PageNo] > 0;
  if (F.IsNil() || (F->LastUse == StayedStamp) != StillStayed)
    return testing::AssertionFailure()
           << "UnStay of page " << PageNo << " left it " << (StillStayed ? "unstayed" : "stayed");
  return testing::AssertionSuccess();
}

testing::AssertionResult Model::DoDepossess(Choices& C) {
  const size_t I = C.Below(uint32_t(Blocks_.size()));
  // A block that is still stayed is not given back. The step ends one of its stays instead and
  // leaves the block for a later step.
  if (Blocks_[I].Stays > 0) {
    for (size_t H = 0; H < Held_.size(); ++H)
      if (Held_[H].Block == I) return DoUnStay(H, C);
  }
  // Depossess sets the pointer it is given to nil, so it gets a copy, and the copy is tested
  // afterwards.
  VirtualPtr P = Blocks_[I].P;
  Depossess(P, Blocks_[I].Size);
  if (P != Nil) return testing::AssertionFailure() << "Depossess left its pointer set";
  RemoveBlock(I);
  ++Figures_.Released;
  return testing::AssertionSuccess();
}

// Gives back the blocks and then expects the free table to be as simple as it can be. Stays must
// have ended before, since the blocks are released without a look at them.
testing::AssertionResult Model::ReleaseAll() {
  while (!Blocks_.empty()) {
    // Asked before each release, as a release may need a node for the block it records.
    if (!FreeNodeBesideCursor()) MayHaveLost_ = true;
    // Taking the last block means that RemoveBlock has no indexes to move.
    VirtualPtr P = Blocks_.back().P;
    Depossess(P, Blocks_.back().Size);
    if (P != Nil) return testing::AssertionFailure() << "Depossess left its pointer set";
    RemoveBlock(Blocks_.size() - 1);
    ++Figures_.Released;
  }
  if (testing::AssertionResult R = CheckInvariants(Census_, {}, {false, !MayHaveLost_}); !R)
    return testing::AssertionFailure() << "with every block given back: " << R.message();
  // A reclaimed node may have left a gap in some page, so whole pages can no longer be demanded.
  if (MayHaveLost_) return testing::AssertionSuccess();
  // Freed neighbours join: page 0's remainder and every other page whole.
  std::vector<int> Nodes(size_t(HighPage) + 1);
  for (uint16_t B = 0; B < BucketCount; ++B)
    for (uint16_t N = Table->Heads[B]; N != 0; N = Table->Nodes[N].Next) {
      const FreeNode& Node = Table->Nodes[N];
      const uint16_t PageNo = PageOf(Node.Addr);
      const uint16_t From = PageNo == 0 ? kTableEnd : 0;
      ++Nodes[PageNo];
      // On page 0 the one block starts at 4675 and has 3517 bytes; on the others it starts at 0
      // and has 8192.
      if (OffsetOf(Node.Addr) != From || Node.Size != PageSize - From)
        return testing::AssertionFailure()
               << "with every block given back, a free block of " << Node.Size << " bytes at "
               << Where(PageNo, OffsetOf(Node.Addr)) << " is not its whole page";
    }
  for (uint16_t PageNo = 0; PageNo <= uint16_t(HighPage); ++PageNo)
    if (Nodes[PageNo] != 1)
      return testing::AssertionFailure() << "with every block given back, page " << PageNo << " is "
                                         << Nodes[PageNo] << " free blocks, not one";
  return testing::AssertionSuccess();
}

testing::AssertionResult Model::Step(Choices& C) {
  // A reclaim of a node, which loses a free block for good, happens when
  // NewNode finds no free node at the positions it examines: all but the
  // cursor's own, which may be free.
  if (!MayHaveLost_ && !FreeNodeBesideCursor()) MayHaveLost_ = true;
  // Steps count from 1, and the number also goes into the seeds of the step's writes.
  const uint64_t Number = ++Figures_.Steps;

  testing::AssertionResult R = testing::AssertionSuccess();
  const bool AtLimit = HighPage == int16_t(SlotCount - 1);
  // At weight 22 the picks mean: below 22 possess, to 43 write, to 61 read, to 71 held write, to
  // 81 unstay, the rest depossess. At 60 possess, write and read fill all 100 picks, so a pool
  // bound for the limit gives nothing back on the way.
  const uint32_t PossessWeight = Config_.ToLimit && !AtLimit ? 60 : 22;
  const uint32_t Pick = C.Below(100);
  // The other operations choose from Blocks_, so an empty list must lead here.
  if (Blocks_.empty() || Pick < PossessWeight) {
    R = DoPossess(C);
  } else if (Pick < PossessWeight + 22) {
    R = DoAccess(C, true);
  } else if (Pick < PossessWeight + 40) {
    R = DoAccess(C, false);
  } else if (Pick < PossessWeight + 50 && !Held_.empty()) {
    // With nothing held, this branch and the next are passed over and their picks fall to
    // DoDepossess.
    R = DoHeldWrite(C);
  } else if (Pick < PossessWeight + 60 && !Held_.empty()) {
    R = DoUnStay(C.Below(uint32_t(Held_.size())), C);
  } else {
    R = DoDepossess(C);
  }
  // CheckAll includes the invariants, so a step that is due for both kinds of check runs them
  // once.
  if (R && Number % ContentEvery == 0)
    R = CheckAll();
  else if (R && Number % InvariantsEvery == 0)
    R = CheckInvariants(Census_, LiveBlocks(), {false, !MayHaveLost_});
  // Runs after each step that has not failed, so a stray message or tone is pinned to the step
  // that caused it.
  if (R) R = CheckQuiet();
  if (!R)
    return testing::AssertionFailure()
           << Config_.Name << ", step " << Number << ": " << R.message();
  return R;
}

// The manager must have printed and sounded exactly what the model expects. The whole text is
// compared, and the failure shows the part beyond the expected length.
testing::AssertionResult Model::CheckQuiet() {
  if (pc::ConsoleText() != Console_)
    return testing::AssertionFailure()
           << "unexpected console text: \""
           << pc::ConsoleText().substr(std::min(Console_.size(), pc::ConsoleText().size())) << "\"";
  if (CountTones(kAlarmHz) != Alarms_) return testing::AssertionFailure() << "an unexpected alarm";
  // The growth tone is due once in a run, however many pages are added.
  const size_t Growth = GrowthTones_ + (HighPage > int16_t(Census_.Frames) - 1 ? 1 : 0);
  if (CountTones(kGrowthHz) != Growth)
    return testing::AssertionFailure() << "the growth tone did not sound exactly once";
  return testing::AssertionSuccess();
}

// Compares each page with its shadow, both in its frame and in its record where the record has to
// be current.
testing::AssertionResult Model::CheckContents() {
  // The whole swap file in one read; the invariants have checked its length.
  if (!ReadRecords(SwapFile.Fd, size_t(HighPage + 1) * PageSize))
    return testing::AssertionFailure() << "VIRTUAL.MEM holds fewer records than pages";
  for (uint16_t PageNo = 0; PageNo <= uint16_t(HighPage); ++PageNo) {
    const uint8_t* Want = Pages_[PageNo]->data();
    const uint8_t* Frame = Resident(PageNo);
    const pc::FarPtr<PageFrame> F = Slots[PageNo].Frame;
    // A dirty frame may be newer than its record, so the record is checked only for clean or
    // absent pages. This also finds a write through a held pointer that left its frame marked
    // clean.
    const bool NeedRecord = Frame == nullptr || !F->Dirty;
    const uint8_t* Record = Records_.get() + size_t(PageNo) * PageSize;
    if (Frame != nullptr) {
      if (int At = FirstDifference(PageNo, Frame, Want); At >= 0)
        return testing::AssertionFailure()
               << "the frame of " << Where(PageNo, uint16_t(At)) << " holds " << int(Frame[At])
               << ", not " << int(Want[At]);
    }
    if (NeedRecord) {
      if (int At = FirstDifference(PageNo, Record, Want); At >= 0)
        return testing::AssertionFailure()
               << (Frame ? "the record of clean resident " : "the record of swapped-out ")
               << Where(PageNo, uint16_t(At)) << " holds " << int(Record[At]) << ", not "
               << int(Want[At]);
    }
  }
  return testing::AssertionSuccess();
}

// The buffer is made once for the largest space and used again. pread leaves the file position
// where the manager had it.
bool Model::ReadRecords(int Fd, size_t Bytes) {
  if (!Records_) Records_.reset(new uint8_t[size_t(SlotCount) * PageSize]);
  return Bytes <= size_t(SlotCount) * PageSize &&
         ::pread(Fd, Records_.get(), Bytes, 0) == ssize_t(Bytes);
}

// The invariants come first, because the content check relies on sound slots and on the swap
// file's length.
testing::AssertionResult Model::CheckAll() {
  Figures_.MaxNodes = std::max(Figures_.MaxNodes, NodesInUse());
  if (testing::AssertionResult R = CheckInvariants(Census_, LiveBlocks(), {false, !MayHaveLost_});
      !R)
    return R;
  if (testing::AssertionResult R = CheckContents(); !R) return R;
  return CheckQuiet();
}

// Ends the holds from the last one back, so that erasing moves no other entry.
testing::AssertionResult Model::UnStayAll() {
  Choices None(0);
  while (!Held_.empty())
    if (testing::AssertionResult R = DoUnStay(Held_.size() - 1, None); !R) return R;
  return testing::AssertionSuccess();
}

// The order counts: stays end before blocks are released, and what the final file check needs is
// noted before shut-down.
testing::AssertionResult Model::Finish() {
  if (testing::AssertionResult R = UnStayAll(); !R) return R;
  if (testing::AssertionResult R = CheckAll(); !R) return R;
  if (testing::AssertionResult R = ReleaseAll(); !R) return R;
  if (testing::AssertionResult R = CheckAll(); !R) return R;
  // The one stay left over must be the table's own on page 0.
  if (CountStaticSheets() != 1)
    return testing::AssertionFailure() << "stays left besides the table's";

  // Noted while the slots can still be read. For these pages the record is the only copy, so the
  // file must hold their last bytes; a resident page may be newer in its frame.
  std::vector<bool> SwappedOut(size_t(HighPage) + 1);
  for (uint16_t PageNo = 0; PageNo <= uint16_t(HighPage); ++PageNo)
    SwappedOut[PageNo] = Slots[PageNo].Frame.IsNil();
  const int16_t Last = HighPage;
  DoneVirtual();
  if (testing::AssertionResult R = CheckQuiet(); !R)
    return testing::AssertionFailure() << "at shut-down: " << R.message();

  const int Fd = ::open("VIRTUAL.MEM", O_RDONLY | O_CLOEXEC);
  struct stat St {};
  const size_t Want = size_t(Last + 1) * PageSize;
  // The size must match exactly before the read. The file is closed ahead of the verdict, so a
  // failure leaves no descriptor open.
  const bool Whole =
      Fd >= 0 && ::fstat(Fd, &St) == 0 && size_t(St.st_size) == Want && ReadRecords(Fd, Want);
  if (Fd >= 0) ::close(Fd);
  if (!Whole)
    return testing::AssertionFailure()
           << "VIRTUAL.MEM holds " << St.st_size << " bytes for " << Last + 1 << " pages";
  for (uint16_t PageNo = 0; PageNo <= uint16_t(Last); ++PageNo) {
    if (!SwappedOut[PageNo]) continue;
    ++Figures_.SwappedOutChecked;
    const uint8_t* Rec = Records_.get() + size_t(PageNo) * PageSize;
    if (int At = FirstDifference(PageNo, Rec, Pages_[PageNo]->data()); At >= 0)
      return testing::AssertionFailure() << "VIRTUAL.MEM lost " << Where(PageNo, uint16_t(At));
  }
  return testing::AssertionSuccess();
}

} // namespace proof
