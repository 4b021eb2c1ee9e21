// The rendering settings a test run expects fontconfig to hand out, from
// TEXTORIL_EXPECT_SETTINGS ("hint=full,antialias=0"): set by ctest when it
// runs a test under a fontconfig file that forces a setting.
#pragma once

#include <cstdlib>
#include <optional>
#include <sstream>
#include <string>

#include "fonttext/font_resolution.h"

namespace textoril {

struct ExpectedSettings {
  std::optional<HintStyle> hintStyle;
  std::optional<bool> antialias;
  std::optional<bool> embeddedBitmaps;
};

// Empty when the variable is not set (the desktop's own set-up).
inline std::optional<ExpectedSettings> expectedSettings() {
  const char* text = std::getenv("TEXTORIL_EXPECT_SETTINGS");
  if (!text) return std::nullopt;
  ExpectedSettings expected;
  std::istringstream items(text);
  std::string item;
  while (std::getline(items, item, ',')) {
    if (item == "hint=none") expected.hintStyle = HintStyle::None;
    if (item == "hint=slight") expected.hintStyle = HintStyle::Slight;
    if (item == "hint=medium") expected.hintStyle = HintStyle::Medium;
    if (item == "hint=full") expected.hintStyle = HintStyle::Full;
    if (item == "antialias=0") expected.antialias = false;
    if (item == "bitmaps=0") expected.embeddedBitmaps = false;
  }
  return expected;
}

// Whether `settings` is what the forced set-up asks for.
inline bool matches(const ExpectedSettings& expected, const RenderSettings& settings) {
  return (!expected.hintStyle || *expected.hintStyle == settings.hintStyle) &&
         (!expected.antialias || *expected.antialias == settings.antialias) &&
         (!expected.embeddedBitmaps || *expected.embeddedBitmaps == settings.embeddedBitmaps);
}

}  // namespace textoril
