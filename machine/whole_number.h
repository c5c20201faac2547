// A double as a whole number of a C integer type, where the conversion is
// defined: a value that the type cannot hold (NaN included) gives none, and
// is never converted. (The machine layer's own: system code reaches the
// platform only through its C-style operations.)
#pragma once

#include <cstdint>
#include <optional>

namespace sfb::machine {

// The value truncated toward zero when the result is an int32_t:
// -2^31 - 1 < v < 2^31.
inline std::optional<std::int32_t> int32_of(double v) {
  if (!(v > -2147483649.0 && v < 2147483648.0)) return std::nullopt;
  return static_cast<std::int32_t>(v);
}

// The value truncated toward zero when it lies in [0, 2^32).
inline std::optional<std::uint32_t> uint32_of(double v) {
  if (!(v >= 0.0 && v < 4294967296.0)) return std::nullopt;
  return static_cast<std::uint32_t>(v);
}

}  // namespace sfb::machine
