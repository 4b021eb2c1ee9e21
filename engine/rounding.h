// Integer conversions with a fixed rule, independent of the floating-point
// rounding mode of the calling thread.
#pragma once

#include <cmath>
#include <cstdint>

namespace textoril {

// Nearest integer, an exact half going to the even neighbour (47.5 -> 48,
// 48.5 -> 48). REQUIRES: |value| well inside the int64_t range.
inline int64_t roundHalfToEven(double value) {
  const double lower = std::floor(value);
  const double fraction = value - lower;  // exact for doubles of this size
  int64_t result = static_cast<int64_t>(lower);
  if (fraction > 0.5 || (fraction == 0.5 && (result & 1) != 0)) {
    ++result;
  }
  return result;
}

}  // namespace textoril
