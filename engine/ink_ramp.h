// A ramp measured from the font: ink characters ordered from the densest to
// the lightest, followed by the blank as the lightest level. A plain value,
// so it travels inside the settings snapshot the workers read.
#pragma once

#include <array>
#include <cstdint>

namespace textoril {

// Levels of a measured ramp, the blank included.
inline constexpr int32_t kMinInkRampLevels = 16;
inline constexpr int32_t kMaxInkRampLevels = 24;

struct InkRamp {
  // Ink characters (8-bit codes), densest first. The blank is not stored: it
  // is the last level and follows the blank choice like everywhere else. No
  // ink character may be that blank (trimming cuts trailing blanks).
  std::array<uint8_t, kMaxInkRampLevels - 1> inkCodes{};
  int32_t inkCount = 0;  // 0: no measured ramp, the charset's fixed ramp is used

  bool empty() const { return inkCount <= 0; }
  int32_t levels() const { return inkCount + 1; }
  bool operator==(const InkRamp&) const = default;
};

// The level (0 = densest ink .. inkCount = blank) of a brightness value
// (channel sum x brightness factor, rounded as the renderer does). The values
// 0..765 map linearly onto the levels and go to the nearest one:
//   level = (2 x value x inkCount + 765) / 1530   (integer division),
// i.e. value x inkCount / 765 rounded (never exactly halfway: 765 is odd).
// Black (0) gives the densest character, white (765) the blank; values above
// 765 (a brightness factor above 1) and negative counts give the blank too.
// The nearest level, not a band of equal width per level, because the ramp's
// inks are spaced evenly from the densest to the blank: each value then gets
// the ink closest to its own tone.
inline int32_t inkRampLevel(const InkRamp& ramp, int32_t brightnessValue) {
  const int64_t inkCount = ramp.inkCount > 0 ? ramp.inkCount : 0;
  if (brightnessValue > 765) return static_cast<int32_t>(inkCount);
  const int64_t value = brightnessValue > 0 ? brightnessValue : 0;
  return static_cast<int32_t>((2 * value * inkCount + 765) / 1530);
}

}  // namespace textoril
