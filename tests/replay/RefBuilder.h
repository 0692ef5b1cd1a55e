// Reference strings made by hand or at random for the replay's tests, in
// the file form the programs write (host/RefForm.h).
#pragma once

#include "host/RefForm.h"
#include "replay/RefFile.h"

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>

namespace refbuilder {

struct Builder {
  uint16_t Conventional, Ems;
  std::string Records;

  Builder& Add(uint16_t Record) {
    Records += char(Record & 0xFF);
    Records += char(Record >> 8);
    return *this;
  }
  Builder& Read(uint16_t Page) { return Add(host::refs::kRead | Page); }
  Builder& Write(uint16_t Page) { return Add(host::refs::kWrite | Page); }
  Builder& Stay(uint16_t Page) { return Add(host::refs::kStay | Page); }
  Builder& UnStay(uint16_t Page) {
    return Add(host::refs::kTicks | 1).Add(host::refs::kUnStay | Page);
  }
  Builder& Ticks(uint16_t N) { return Add(host::refs::kTicks | N); }
  Builder& Growth(uint16_t Page) {
    return Add(host::refs::kTicks | 1).Add(host::refs::kGrowth | Page);
  }
  Builder& Reset() { return Add(host::refs::kReset); }

  // The whole file, ended as How says.
  std::string Bytes(uint16_t How = host::refs::kShutDown) const {
    std::string B(host::refs::kMagic, sizeof host::refs::kMagic);
    for (const uint16_t V :
         {host::refs::kVersion, Conventional, Ems, uint16_t(Conventional + Ems)}) {
      B += char(V & 0xFF);
      B += char(V >> 8);
    }
    const uint32_t Hash = host::refs::FnvAdd(
        host::refs::kFnvBasis, reinterpret_cast<const uint8_t*>(Records.data()), Records.size());
    B += Records;
    B += char((host::refs::kEnd | How) & 0xFF);
    B += char((host::refs::kEnd | How) >> 8);
    for (const uint32_t V : {uint32_t(Records.size() / 2), Hash})
      for (int I = 0; I < 4; ++I)
        B += char(V >> (8 * I));
    return B;
  }

  bool Parse(replay::RefString& Out, std::string& Message,
             uint16_t How = host::refs::kShutDown) const {
    const std::string B = Bytes(How);
    return replay::ParseRefString(reinterpret_cast<const uint8_t*>(B.data()), B.size(), Out,
                                  Message);
  }
};

// A string at random from Seed on a machine of Pages pages: uses of every
// mode, stays of up to MaxStays pages at once each undone later (and now and
// then an UnStay of a page without stays), growths up
// to 60 pages in all, and now and then a reset of the clock.
inline Builder RandomString(uint64_t Seed, uint16_t Pages, int Steps, int MaxStays) {
  std::mt19937_64 Rng(Seed);
  Builder B{Pages, 0, {}};
  uint16_t High = uint16_t(Pages - 1);
  std::vector<uint16_t> Stayed;
  auto Below = [&](uint32_t N) { return uint32_t(Rng() % N); };
  uint32_t Near = 0;
  for (int I = 0; I < Steps; ++I) {
    const uint32_t Roll = Below(100);
    // Most uses fall near a spot that moves now and then, as programs' do.
    if (I % 40 == 0) Near = Below(High + 1u);
    const uint16_t Page = uint16_t(Below(4) ? (Near + Below(6)) % (High + 1u) : Below(High + 1u));
    if (Roll < 45)
      B.Read(Page);
    else if (Roll < 80)
      B.Write(Page);
    else if (Roll < 86 && int(Stayed.size()) < MaxStays) {
      B.Stay(Page);
      Stayed.push_back(Page);
    } else if (Roll < 92 && !Stayed.empty()) {
      const size_t K = Below(uint32_t(Stayed.size()));
      B.UnStay(Stayed[K]);
      Stayed.erase(Stayed.begin() + long(K));
    } else if (Roll < 93) {
      // An UnStay of a page without stays, which the manager takes too.
      if (std::find(Stayed.begin(), Stayed.end(), Page) == Stayed.end()) B.UnStay(Page);
    } else if (Roll < 95 && High < 59) {
      B.Growth(++High);
    } else if (Roll < 96) {
      B.Reset();
    } else {
      B.Ticks(uint16_t(1 + Below(600)));
    }
  }
  for (const uint16_t P : Stayed)
    B.UnStay(P);
  return B;
}

} // namespace refbuilder
