// The bodies of the pager's trace hooks. A page-in also samples how many
// pages lie in each kind of frame and how many of those are dirty: one walk
// of the frame list, paid only while tracing.
#include "vmem/TraceHooks.h"

#include "vmem/Internal.h"

namespace VirtMem {

PagerCounts Counts{};

namespace {

const char* KindOf(const PageFrame& F) {
  return F.EmsPage == -1 ? "conventional" : "expanded";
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

void TracePageIn(const PageFrame& V, int16_t Page) {
  ++Counts.PageIns;
  if (V.Dirty) ++Counts.WriteBacks;
  pc::TraceInstant("page in", "paging",
                   {{"page", Page},
                    {"replaced", V.PageNo},
                    {"written back", V.Dirty ? 1 : 0},
                    {"frame", 0, KindOf(V)},
                    {"ems page", V.EmsPage}});
  SampleFrames();
}

void TraceExchange(const PageFrame& F, const PageFrame& G) {
  ++Counts.Exchanges;
  pc::TraceInstant("exchange", "ems",
                   {{"stayed page", F.PageNo},
                    {"to expanded", G.PageNo},
                    {"ems page", G.EmsPage},
                    {"ems offset", G.EmsOffset}});
}

void TraceGrowth(int16_t H) {
  ++Counts.Growths;
  pc::TraceInstant("growth", "paging", {{"page", H}, {"high page", HighPage}});
}

} // namespace VirtMem
