#include "replay/Collapse.h"

#include <cstdint>
#include <vector>

namespace replay {

RefString Collapsed(const RefString& String) {
  // Every field as String's but the events, which are not copied.
  RefString Out;
  Out.Conventional = String.Conventional;
  Out.Ems = String.Ems;
  Out.Pages = String.Pages;
  Out.FinalPages = String.FinalPages;
  Out.ShutDown = String.ShutDown;
  Out.MostStays = String.MostStays;
  Out.Records = String.Records;
  Out.Events.reserve(String.Events.size());
  std::vector<uint32_t> Stays(kMaxPages, 0); // a count below 0 read as 0
  // The kept use that an event of its page may still fold into.
  auto LastUseOf = [&](uint16_t Page) -> Event* {
    if (Out.Events.empty()) return nullptr;
    Event& Last = Out.Events.back();
    const bool Use = Last.Kind == Op::Read || Last.Kind == Op::Write;
    return Use && Last.Page == Page ? &Last : nullptr;
  };
  for (const Event& E : String.Events) {
    uint32_t& Count = Stays[E.Page];
    switch (E.Kind) {
    case Op::Read:
    case Op::Write:
      if (Count > 0) continue;
      if (Event* Last = LastUseOf(E.Page)) {
        if (E.Kind == Op::Write) Last->Kind = Op::Write;
        Last->Clock = E.Clock;
        continue;
      }
      break;
    case Op::Stay:
      if (Count++ > 0) continue;
      break;
    case Op::UnStay:
      if (Count > 1) {
        --Count;
        continue;
      }
      if (Count == 0) {
        if (Event* Last = LastUseOf(E.Page)) {
          Last->Clock = E.Clock;
          continue;
        }
      }
      Count = 0;
      break;
    case Op::Growth:
    case Op::Reset:
      break;
    }
    Out.Events.push_back(E);
  }
  return Out;
}

} // namespace replay
