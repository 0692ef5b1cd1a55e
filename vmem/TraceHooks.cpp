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

#include "vmem/PagingState.h"

#include <charconv>
#include <cstdio>

namespace VirtMem {

namespace {

constexpr int16_t kNowhere = -1;
constexpr const char* kResidency = "residency";
constexpr const char* kStay = "stay";

int16_t PlaceOfPage[SlotCount]; // the place of each resident page; kNowhere
uint16_t Places = 0;            // places of frame memory

const char* KindOf(const PageFrame& F) {
  return IsConventional(F) ? "conventional" : "expanded";
}

// PoolDrawn: the places' tracks are named and their stays open.
bool Draws() {
  return PoolDrawn && host::TraceWriting;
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
  host::TraceBeginSlice(StayKey(Place), TidOf(Place), At, Name, kResidency, {{"page", Page}});
  PlaceOfPage[uint16_t(Page) % SlotCount] = int16_t(Place);
}

// The page in Place leaves it: its inner stay ends first, then its own.
void Leave(int Place, const PageFrame& F, bool WrittenBack, const char* Until) {
  host::TraceEndSlice(StayedKey(Place), host::TraceNow(), {});
  host::TraceEndSlice(
      StayKey(Place), host::TraceNow(),
      {{"dirty", F.Dirty ? 1 : 0}, {"written back", WrittenBack ? 1 : 0}, {"until", 0, Until}});
  PlaceOfPage[uint16_t(F.PageNo) % SlotCount] = kNowhere;
}

// The stay's slice is written when it ends; the instant after its start
// tells a reader of the growing file at once.
void BeginStayed(int Place, int16_t Page) {
  if (host::TraceSliceOpen(StayedKey(Place))) return;
  host::TraceBeginSlice(StayedKey(Place), TidOf(Place), host::TraceNow(), "stayed", kStay,
                        {{"page", Page}});
  host::TraceInstant(TidOf(Place), "stay", kStay, {{"page", Page}});
}

void SampleFrames() {
  if (!host::TraceFileOpen()) return;
  int64_t Conv = 0, Ems = 0, DirtyConv = 0, DirtyEms = 0, Stayed = 0;
  for (pc::FarPtr<PageFrame> F = Frames; !F.IsNil(); F = F->Next) {
    const bool IsConv = IsConventional(*F);
    (IsConv ? Conv : Ems) += 1;
    if (F->Dirty) (IsConv ? DirtyConv : DirtyEms) += 1;
    if (IsStayed(*F)) ++Stayed;
  }
  const int64_t Swapped = int64_t(HighPage) + 1 - Conv - Ems;
  host::TraceCounter(
      kPagerTid, "resident pages",
      {{"conventional", Conv}, {"expanded", Ems}, {"swap file only", Swapped < 0 ? 0 : Swapped}});
  host::TraceCounter(kPagerTid, "dirty pages",
                     {{"conventional", DirtyConv}, {"expanded", DirtyEms}});
  host::TraceCounter(kPagerTid, "stayed pages", {{"conventional", Stayed}});
}

} // namespace

void TraceFramesStart() {
  PoolDrawn = false;
  if (!host::TraceWriting) return;
  for (int16_t& P : PlaceOfPage)
    P = kNowhere;
  host::TraceTrack(kPagerTid, "pager", 0);
  int K = 0;
  for (pc::FarPtr<PageFrame> F = Frames; !F.IsNil() && K < SlotCount; F = F->Next, ++K) {
    char Name[48];
    const int Half = F->EmsOffset == 0 ? 0 : 1;
    if (IsConventional(*F))
      std::snprintf(Name, sizeof Name, "frame %d: conventional", K);
    else
      std::snprintf(Name, sizeof Name, "frame %d: EMS page %d, half %d", K, F->EmsPage, Half);
    host::TraceTrack(TidOf(K), Name, K + 1,
                     {{"frame", K},
                      {"kind", 0, KindOf(*F)},
                      {"ems page", F->EmsPage},
                      {"half", IsConventional(*F) ? -1 : Half},
                      {"first page", F->PageNo},
                      {"first dirty", F->Dirty ? 1 : 0}});
  }
  Places = uint16_t(K);
  const uint64_t At = host::TraceNow();
  K = 0;
  for (pc::FarPtr<PageFrame> F = Frames; !F.IsNil() && K < Places; F = F->Next, ++K)
    Arrive(K, F->PageNo, At);
  PoolDrawn = true;
}

void TraceFramesEnd() {
  if (Draws()) {
    for (pc::FarPtr<PageFrame> F = Frames; !F.IsNil(); F = F->Next) {
      const int Place = PlaceOf(F->PageNo);
      if (Place != kNowhere) Leave(Place, *F, false, "shut-down");
    }
  }
  PoolDrawn = false;
}

void TracePageIn(const PageFrame& V, int16_t Page) {
  const int Place = Draws() ? PlaceOf(V.PageNo) : kNowhere;
  host::TraceInstant(kPagerTid, "page in", "paging",
                     {{"page", Page},
                      {"replaced", V.PageNo},
                      {"written back", V.Dirty ? 1 : 0},
                      {"frame", 0, KindOf(V)},
                      {"ems page", V.EmsPage},
                      {"frame index", Place}});
  SampleFrames();
  if (Place == kNowhere) return;
  // The arrow tells that the new page cost a write as well as a read.
  const uint64_t Flow = V.Dirty ? host::TraceFlowOut(StayKey(Place)) : 0;
  Leave(Place, V, V.Dirty != 0, "page in");
  Arrive(Place, Page, host::TraceNow());
  host::TraceFlowIn(StayKey(Place), Flow);
}

void TraceExchange(const PageFrame& F, const PageFrame& G) {
  // F has just taken G's conventional place, G the half-page F has left.
  const int Expanded = Draws() ? PlaceOf(F.PageNo) : kNowhere;
  const int Conventional = Draws() ? PlaceOf(G.PageNo) : kNowhere;
  host::TraceInstant(kPagerTid, "exchange", "ems",
                     {{"stayed page", F.PageNo},
                      {"to expanded", G.PageNo},
                      {"ems page", G.EmsPage},
                      {"ems offset", G.EmsOffset},
                      {"stayed dirty", F.Dirty ? 1 : 0},
                      {"to expanded dirty", G.Dirty ? 1 : 0},
                      {"expanded frame", Expanded},
                      {"conventional frame", Conventional}});
  if (Expanded == kNowhere || Conventional == kNowhere) return;
  const uint64_t Up = host::TraceFlowOut(StayKey(Expanded));
  const uint64_t Down = host::TraceFlowOut(StayKey(Conventional));
  Leave(Expanded, F, false, "exchange");
  Leave(Conventional, G, false, "exchange");
  const uint64_t At = host::TraceNow();
  Arrive(Conventional, F.PageNo, At);
  Arrive(Expanded, G.PageNo, At);
  host::TraceFlowIn(StayKey(Conventional), Up);
  host::TraceFlowIn(StayKey(Expanded), Down);
  if (F.StayCount > 0) BeginStayed(Conventional, F.PageNo);
}

void TraceGrowth(int16_t H) {
  host::TraceInstant(kPagerTid, "growth", "paging", {{"page", H}, {"high page", HighPage}});
}

void detail::TraceStay(const PageFrame& F) {
  // A page in expanded memory is about to be exchanged: its stay is drawn
  // from its arrival in the conventional place.
  if (!Draws() || !IsConventional(F)) return;
  const int Place = PlaceOf(F.PageNo);
  if (Place != kNowhere) BeginStayed(Place, F.PageNo);
}

void detail::TraceDirty(const PageFrame& F) {
  if (!Draws()) return;
  const int Place = PlaceOf(F.PageNo);
  if (Place != kNowhere)
    host::TraceInstant(TidOf(Place), "dirty", kResidency, {{"page", F.PageNo}});
}

void TraceUnStay(const PageFrame& F) {
  if (!Draws()) return;
  const int Place = PlaceOf(F.PageNo);
  if (Place != kNowhere) host::TraceEndSlice(StayedKey(Place), host::TraceNow(), {});
}

} // namespace VirtMem
