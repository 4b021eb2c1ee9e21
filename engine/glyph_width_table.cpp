#include "engine/glyph_width_table.h"

#include <string>

namespace textoril {

GlyphWidthTable buildGlyphWidthTable(TextMeasurer& measurer) {
  GlyphWidthTable table;
  if (measurer.openSurface()) {
    measurer.selectFont();
    std::string allCodes;
    allCodes.reserve(255);
    for (int code = 1; code <= 255; ++code) {
      const char one = static_cast<char>(code);
      table.advanceWidth[static_cast<size_t>(code)] = measurer.measure(std::string_view(&one, 1)).width;
      allCodes.push_back(one);
    }
    table.lineHeight = measurer.measure(allCodes).height;
    measurer.closeSurface();
  }

  table.maxAdvance = 0;
  for (const int32_t width : table.advanceWidth) {
    if (width > table.maxAdvance) table.maxAdvance = width;
  }
  // A zero (or nonsensical negative) line height only arises without a
  // surface; keep the picture's proportions rather than divide by it.
  table.cellAspect = table.lineHeight > 0
                         ? static_cast<float>(static_cast<double>(table.maxAdvance) / table.lineHeight)
                         : 1.0f;
  return table;
}

}  // namespace textoril
