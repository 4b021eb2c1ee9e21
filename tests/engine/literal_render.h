// The row rule written out literally, one pixel and one copy at a time, as the
// yardstick for the engine's table-driven renderer.
#pragma once

#include <algorithm>
#include <cfenv>
#include <cmath>
#include <cstdint>
#include <string>

#include "engine/conversion_controls.h"
#include "engine/engine.h"

namespace textoril::testing {

inline int literalRampCharacter(int32_t charset, int64_t value) {
  static const char letters[] = "QSXAkno";
  static const char symbols[] = "#M@HX$%+/=;:-,.";
  if (charset == 0) return value < 672 ? static_cast<unsigned char>(letters[value / 96]) : -1;
  if (charset == 1) return value < 720 ? static_cast<unsigned char>(symbols[value / 48]) : -1;
  return -1;
}

inline int literalBlank(int32_t blankChoice) {
  return blankChoice == 0 ? 32 : blankChoice == 1 ? 160 : blankChoice == 2 ? 95 : -1;
}

// Appends row r as the rule gives it, widths and targets in the table's
// sub-pixel units. Zero-width copies end their column, and
// a blank choice outside 0..2 appends nothing for pixels lighter than the ramp.
inline void literalRenderRow(const PixelGrid& grid, int32_t r, const GlyphWidthTable& table,
                             const ConversionSettings& settings, std::string& text) {
  const size_t rowStartLength = text.size();
  int64_t runningWidth = 0;
  int64_t rowCharCount = 0;
  int64_t lastInkCount = 0;
  for (int32_t c = 0; c < grid.width; ++c) {
    const uint32_t pixel = grid.at(r, c);
    const int32_t channelSum = static_cast<int32_t>((pixel & 0xff) + ((pixel >> 8) & 0xff) + ((pixel >> 16) & 0xff));
    std::fesetround(FE_TONEAREST);
    const int64_t brightness = static_cast<int64_t>(std::nearbyint(channelSum * static_cast<double>(settings.brightnessFactor)));
    const int ramp = literalRampCharacter(static_cast<int32_t>(settings.charsetChoice), brightness);
    const int character = ramp >= 0 ? ramp : literalBlank(static_cast<int32_t>(settings.blankChoice));
    if (character < 0) continue;
    const int64_t target = static_cast<int64_t>(c) * table.maxAdvance;
    const int32_t width = std::max(table.advanceWidth[static_cast<size_t>(character)], 0);  // negative counts as 0
    do {
      ++rowCharCount;
      text.push_back(static_cast<char>(character));
      runningWidth += width;
      if (ramp >= 0) lastInkCount = rowCharCount;
    } while (runningWidth < target && width > 0);
  }
  if (settings.trim != 0) text.resize(rowStartLength + static_cast<size_t>(lastInkCount));
  text += "\r\n";
}

}  // namespace textoril::testing
