/*
 * Shrinks the cell of a copied glyph width table to the widest character that a measured ramp or
 * its blank can write.
 */
#include "engine/narrow_cells.h"

#include <algorithm>

#include "engine/line_renderer.h"

namespace textoril {

GlyphWidthTable narrowCellTable(const GlyphWidthTable& table, const InkRamp& ramp, Blank blankChoice) {
  if (ramp.empty()) return table;
  GlyphWidthTable narrow = table;
  int32_t widest = 0;
  // Capped at the array's size, so a larger count cannot index past the codes.
  const int32_t inkCount = std::min<int32_t>(ramp.inkCount, static_cast<int32_t>(ramp.inkCodes.size()));
  for (int32_t i = 0; i < inkCount; ++i) {
    widest = std::max(widest, table.advanceWidth[ramp.inkCodes[static_cast<size_t>(i)]]);
  }
  const int32_t blank = blankCharacter(blankChoice);
  // kNoCharacter is -1, which as a size_t would index far outside the advances.
  if (blank != kNoCharacter) widest = std::max(widest, table.advanceWidth[static_cast<size_t>(blank)]);
  narrow.maxAdvance = widest;
  const double unitsPerPixel = static_cast<double>(kAdvanceUnitsPerPixel);
  narrow.cellAspect = table.lineHeight > 0
                          ? static_cast<float>(static_cast<double>(widest) / (unitsPerPixel * table.lineHeight))
                          : 1.0f;
  return narrow;
}

}  // namespace textoril
