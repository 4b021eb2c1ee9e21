#include "engine/glyph_width_table.h"

#include <algorithm>
#include <limits>
#include <string>

namespace textoril {
namespace {

// A single glyph wider than the largest picture side is nonsense from the
// platform; cap it so that it still fits the table's 32-bit entries.
constexpr int64_t kMaxAdvanceUnits = int64_t{32767} * kAdvanceUnitsPerPixel;

int32_t advanceEntry(int64_t width) {
  return static_cast<int32_t>(std::clamp<int64_t>(width, std::numeric_limits<int32_t>::min(), kMaxAdvanceUnits));
}

}  // namespace

GlyphWidthTable buildGlyphWidthTable(TextMeasurer& measurer) {
  GlyphWidthTable table;
  if (measurer.openSurface()) {
    measurer.selectFont();
    std::string allCodes;
    allCodes.reserve(255);
    for (int code = 1; code <= 255; ++code) {
      const char one = static_cast<char>(code);
      table.advanceWidth[static_cast<size_t>(code)] = advanceEntry(measurer.measure(std::string_view(&one, 1)).width);
      allCodes.push_back(one);
    }
    table.lineHeight = measurer.measure(allCodes).height;
    measurer.closeSurface();
  }

  table.maxAdvance = 0;
  for (const int32_t width : table.advanceWidth) {
    if (width > table.maxAdvance) table.maxAdvance = width;
  }
  // Scaling the advance to pixels divides by a power of two, which is exact,
  // so whole-pixel advances give the very quotient of the two pixel counts.
  // A zero (or nonsensical negative) line height only arises without a
  // surface; keep the picture's proportions rather than divide by it.
  const double maxAdvancePixels = static_cast<double>(table.maxAdvance) / kAdvanceUnitsPerPixel;
  table.cellAspect = table.lineHeight > 0 ? static_cast<float>(maxAdvancePixels / table.lineHeight) : 1.0f;
  return table;
}

}  // namespace textoril
