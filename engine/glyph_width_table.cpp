#include "engine/glyph_width_table.h"

#include <algorithm>
#include <limits>

namespace textoril {
namespace {

// A single glyph wider than the largest picture side is nonsense from the
// font; cap it so that it still fits the table's 32-bit entries.
constexpr int64_t kMaxAdvanceUnits = int64_t{32767} * kAdvanceUnitsPerPixel;

int32_t advanceEntry(int64_t width) {
  return static_cast<int32_t>(std::clamp<int64_t>(width, std::numeric_limits<int32_t>::min(), kMaxAdvanceUnits));
}

}  // namespace

GlyphWidthTable buildGlyphWidthTable(const std::array<int64_t, 256>& advances, int32_t lineHeight) {
  GlyphWidthTable table;
  for (size_t code = 1; code < advances.size(); ++code) table.advanceWidth[code] = advanceEntry(advances[code]);
  table.lineHeight = lineHeight;
  table.maxAdvance = std::max(0, *std::max_element(table.advanceWidth.begin(), table.advanceWidth.end()));
  // Scaling the advance to pixels divides by a power of two, which is exact,
  // so whole-pixel advances give the very quotient of the two pixel counts.
  // A zero (or nonsensical negative) line height only comes from a broken
  // font; keep the picture's proportions rather than divide by it.
  const double maxAdvancePixels = static_cast<double>(table.maxAdvance) / kAdvanceUnitsPerPixel;
  table.cellAspect = table.lineHeight > 0 ? static_cast<float>(maxAdvancePixels / table.lineHeight) : 1.0f;
  return table;
}

}  // namespace textoril
