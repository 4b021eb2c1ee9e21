#include "engine/size_arithmetic.h"

#include <cmath>

#include "engine/rounding.h"

namespace textoril {

float sizePercent(int32_t position) {
  const float q = static_cast<float>(position / 10.0);
  return static_cast<float>(static_cast<double>(q) * q);
}

std::string sizeLabelText(int32_t position) {
  const double percent = sizePercent(position);  // exact copy of the float
  if (percent < 10.0) {
    // The float lies far enough from every hundredth that the double product
    // truncates correctly; a hundredths digit of 5 or more rounds up.
    // A square is never negative, so "away from zero" means upward.
    const int64_t hundredths = static_cast<int64_t>(std::floor(percent * 100.0));
    const int64_t tenths = hundredths / 10 + (hundredths % 10 >= 5 ? 1 : 0);
    return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + "%";
  }
  return std::to_string(roundHalfToEven(percent)) + "%";
}

int32_t autoSizePosition(int32_t width) {
  if (width < 1) return 100;
  const float t = static_cast<float>(3200.0 / width);
  return static_cast<int32_t>(std::sqrt(static_cast<double>(t)) * 10.0);
}

float brightnessFactorFromPosition(int32_t position) { return static_cast<float>(position / 100.0); }

std::string brightnessLabelText(int32_t position) { return std::to_string(position) + "%"; }

}  // namespace textoril
