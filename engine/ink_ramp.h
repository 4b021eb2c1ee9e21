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

// The tone a brightness value (channel sum x brightness factor, rounded as
// the renderer does) asks for, from 0 (black) to kInkRampToneScale (white),
// on the smooth S-curve 3x^2 - 2x^3 of x = value / 765, exact in integers:
//   tone = value^2 x (3 x 765 - 2 x value).
// The densest glyph inks only about a third of its cell, so the text spans a
// third of the picture's tone range at best. The S-curve spends that range
// where photos carry their detail: mid-tones get 1.5 times the contrast of an
// even spread, the deepest shadows and brightest lights less. Values below 0
// count as black, above 765 (a brightness factor above 1) as white.
inline constexpr int64_t kInkRampToneScale = int64_t{765} * 765 * 765;

inline int64_t inkRampTone(int32_t brightnessValue) {
  const int64_t value = brightnessValue < 0 ? 0 : brightnessValue > 765 ? 765 : brightnessValue;
  return value * value * (3 * 765 - 2 * value);
}

// The level (0 = densest ink .. inkCount = blank) of a brightness value: the
// nearest to tone x inkCount / kInkRampToneScale,
//   level = (2 x inkCount x tone + scale) / (2 x scale)   (integer division),
// never exactly halfway (the scale is odd). Black gives the densest character,
// white the blank, and a value and its mirror (765 - value) lie as far from
// the middle level. The nearest level, not a band of equal width per level,
// because the ramp's inks are spaced evenly from the densest to the blank:
// each value then gets the ink closest to its own tone.
inline int32_t inkRampLevel(const InkRamp& ramp, int32_t brightnessValue) {
  const int64_t inkCount = ramp.inkCount > 0 ? ramp.inkCount : 0;
  return static_cast<int32_t>((2 * inkCount * inkRampTone(brightnessValue) + kInkRampToneScale) /
                              (2 * kInkRampToneScale));
}

}  // namespace textoril
