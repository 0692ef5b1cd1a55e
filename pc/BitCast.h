// std::bit_cast where the standard library has it, and the compiler's own
// builtin, which std::bit_cast is made of, where it does not (the WebAssembly
// toolchain's library predates it).
#pragma once

#include <bit>
#include <type_traits>

namespace pc {

template <typename To, typename From>
requires(sizeof(To) == sizeof(From) && std::is_trivially_copyable_v<To> &&
         std::is_trivially_copyable_v<From>) constexpr To BitCast(const From& Value) noexcept {
#if defined(__cpp_lib_bit_cast)
  return std::bit_cast<To>(Value);
#else
  return __builtin_bit_cast(To, Value);
#endif
}

} // namespace pc
