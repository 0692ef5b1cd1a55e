// Length-prefixed strings of up to N characters: a length byte, then N bytes.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace pc {

#pragma pack(push, 1)
template <unsigned N> struct ShortString {
  static_assert(N >= 1 && N <= 255);
  uint8_t Len;
  char Ch[N];

  // Takes at most the first N characters of Text.
  void Assign(std::string_view Text) {
    Len = uint8_t(std::min<size_t>(Text.size(), N));
    std::memcpy(Ch, Text.data(), Len);
  }
  std::string_view View() const { return std::string_view(Ch, Len); }
};
#pragma pack(pop)

static_assert(sizeof(ShortString<255>) == 256);

} // namespace pc
