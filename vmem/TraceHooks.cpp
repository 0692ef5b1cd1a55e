// The bodies of the pager's trace hooks. A page-in also samples how many
// pages lie in each kind of frame and how many of those are dirty: one walk
// of the frame list, paid only while tracing.
//
// The picture of the pool follows the pages, not the descriptors: an
// exchange moves two pages between places while each keeps its descriptor,
// so the hooks keep the place of every resident page. Place K's stay of a
// page is slice key 2K, a stay by amStay inside it key 2K + 1, so that the
// trace's end closes the inner slice before the outer. The moments taken in
// one hook rise strictly, so a stay that ends and the next that begins in a
// place never overlap.
#include "vmem/TraceHooks.h"

#include "vmem/Internal.h"

#include <charconv>
#include <cstdio>

namespace VirtMem {

PagerCounts Counts{};

namespace {

constexpr int16_t kNowhere = -1;
constexpr const char* kResidency = "residency";
constexpr const char* kStay = "stay";

int16_t PlaceOfPage[SlotCount]; // the place of each resident page; kNowhere
uint16_t Places = 0;            // places of frame memory
bool Drawing = false;           // the places' tracks are named and their stays open
uint64_t LastFlow = 0;          // the id of the latest arrow

const char* KindOf(const PageFrame& F) {
  return F.EmsPage == -1 ? "conventional" : "expanded";
}

bool Draws() {
  return Drawing && pc::TraceWriting;
}

int PlaceOf(int16_t Page) {
  return PlaceOfPage[uint16_t(Page) % SlotCount];
}

int TidOf(int Place) {
  return kFrameTid + Place;
}

unsigned StayKey(int Place) {
  return 2 * unsigned(Place);
}

unsigned StayedKey(int Place) {
  return 2 * unsigned(Place) + 1;
}

// Page begins its stay in Place at At.
void Arrive(int Place, int16_t Page, uint64_t At) {
  char Name[16] = "page ";
  *std::to_chars(Name + 5, Name + sizeof Name - 1, Page).ptr = 0;
  pc::TraceBeginSlice(StayKey(Place), TidOf(Place), At, Name, kResidency, {{"page", Page}});
  PlaceOfPage[uint16_t(Page) % SlotCount] = int16_t(Place);
}

// The page in Place leaves it: its inner stay ends first, then its own.
void Leave(int Place, const PageFrame& F, bool WrittenBack, const char* Until) {
  pc::TraceEndSlice(StayedKey(Place), pc::TraceNow(), {});
  pc::TraceEndSlice(
      StayKey(Place), pc::TraceNow(),
      {{"dirty", F.Dirty ? 1 : 0}, {"written back", WrittenBack ? 1 : 0}, {"until", 0, Until}});
  PlaceOfPage[uint16_t(F.PageNo) % SlotCount] = kNowhere;
}

void BeginStayed(int Place, int16_t Page) {
  if (!pc::TraceSliceOpen(StayedKey(Place)))
    pc::TraceBeginSlice(StayedKey(Place), TidOf(Place), pc::TraceNow(), "stayed", kStay,
                        {{"page", Page}});
}

void SampleFrames() {
  if (!pc::TraceFileOpen()) return;
  int64_t Conv = 0, Ems = 0, DirtyConv = 0, DirtyEms = 0, Stayed = 0;
  for (pc::FarPtr<PageFrame> F = Frames; !F.IsNil(); F = F->Next) {
    const bool IsConv = F->EmsPage == -1;
    (IsConv ? Conv : Ems) += 1;
    if (F->Dirty) (IsConv ? DirtyConv : DirtyEms) += 1;
    if (F->LastUse == StayedStamp) ++Stayed;
  }
  const int64_t Swapped = int64_t(HighPage) + 1 - Conv - Ems;
  pc::TraceCounter(
      "resident pages",
      {{"conventional", Conv}, {"expanded", Ems}, {"swap file only", Swapped < 0 ? 0 : Swapped}});
  pc::TraceCounter("dirty pages", {{"conventional", DirtyConv}, {"expanded", DirtyEms}});
  pc::TraceCounter("stayed pages", {{"conventional", Stayed}});
}

} // namespace

void TraceFramesStart() {
  Drawing = false;
  if (!pc::TraceWriting) return;
  for (int16_t& P : PlaceOfPage)
    P = kNowhere;
  int K = 0;
  for (pc::FarPtr<PageFrame> F = Frames; !F.IsNil() && K < SlotCount; F = F->Next, ++K) {
    char Name[48];
    if (F->EmsPage == -1)
      std::snprintf(Name, sizeof Name, "frame %d: conventional", K);
    else
      std::snprintf(Name, sizeof Name, "frame %d: EMS page %d, half %d", K, F->EmsPage,
                    F->EmsOffset == 0 ? 0 : 1);
    pc::TraceTrack(TidOf(K), Name, K + 1);
  }
  Places = uint16_t(K);
  const uint64_t At = pc::TraceNow();
  K = 0;
  for (pc::FarPtr<PageFrame> F = Frames; !F.IsNil() && K < Places; F = F->Next, ++K)
    Arrive(K, F->PageNo, At);
  Drawing = true;
}

void TraceFramesEnd() {
  if (Draws()) {
    for (pc::FarPtr<PageFrame> F = Frames; !F.IsNil(); F = F->Next) {
      const int Place = PlaceOf(F->PageNo);
      if (Place != kNowhere) Leave(Place, *F, false, "shut-down");
    }
  }
  Drawing = false;
}

void TracePageIn(const PageFrame& V, int16_t Page) {
  ++Counts.PageIns;
  if (V.Dirty) ++Counts.WriteBacks;
  const int Place = Draws() ? PlaceOf(V.PageNo) : kNowhere;
  pc::TraceInstant("page in", "paging",
                   {{"page", Page},
                    {"replaced", V.PageNo},
                    {"written back", V.Dirty ? 1 : 0},
                    {"frame", 0, KindOf(V)},
                    {"ems page", V.EmsPage},
                    {"frame index", Place}});
  SampleFrames();
  if (Place == kNowhere) return;
  // The arrow tells that the new page cost a write as well as a read.
  const uint64_t Flow = V.Dirty ? ++LastFlow : 0;
  if (Flow) pc::TraceFlow('s', StayKey(Place), Flow, "page in", kResidency);
  Leave(Place, V, V.Dirty != 0, "page in");
  Arrive(Place, Page, pc::TraceNow());
  if (Flow) pc::TraceFlow('f', StayKey(Place), Flow, "page in", kResidency);
}

void TraceExchange(const PageFrame& F, const PageFrame& G) {
  ++Counts.Exchanges;
  // F has just taken G's conventional place, G the half-page F has left.
  const int Expanded = Draws() ? PlaceOf(F.PageNo) : kNowhere;
  const int Conventional = Draws() ? PlaceOf(G.PageNo) : kNowhere;
  pc::TraceInstant("exchange", "ems",
                   {{"stayed page", F.PageNo},
                    {"to expanded", G.PageNo},
                    {"ems page", G.EmsPage},
                    {"ems offset", G.EmsOffset},
                    {"expanded frame", Expanded},
                    {"conventional frame", Conventional}});
  if (Expanded == kNowhere || Conventional == kNowhere) return;
  const uint64_t Up = ++LastFlow, Down = ++LastFlow;
  pc::TraceFlow('s', StayKey(Expanded), Up, "exchange", kResidency);
  pc::TraceFlow('s', StayKey(Conventional), Down, "exchange", kResidency);
  Leave(Expanded, F, false, "exchange");
  Leave(Conventional, G, false, "exchange");
  const uint64_t At = pc::TraceNow();
  Arrive(Conventional, F.PageNo, At);
  Arrive(Expanded, G.PageNo, At);
  pc::TraceFlow('f', StayKey(Conventional), Up, "exchange", kResidency);
  pc::TraceFlow('f', StayKey(Expanded), Down, "exchange", kResidency);
  if (F.StayCount > 0) BeginStayed(Conventional, F.PageNo);
}

void TraceGrowth(int16_t H) {
  ++Counts.Growths;
  pc::TraceInstant("growth", "paging", {{"page", H}, {"high page", HighPage}});
}

void TraceStay(const PageFrame& F) {
  // A page in expanded memory is about to be exchanged: its stay is drawn
  // from its arrival in the conventional place.
  if (!Draws() || F.EmsPage != -1) return;
  const int Place = PlaceOf(F.PageNo);
  if (Place != kNowhere) BeginStayed(Place, F.PageNo);
}

void TraceUnStay(const PageFrame& F) {
  if (!Draws()) return;
  const int Place = PlaceOf(F.PageNo);
  if (Place != kNowhere) pc::TraceEndSlice(StayedKey(Place), pc::TraceNow(), {});
}

} // namespace VirtMem
