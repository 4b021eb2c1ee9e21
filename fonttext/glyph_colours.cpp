/*
 * Walks the text once, moving a pen along each row, and averages the grid pixels under each glyph
 * into a 12-bit colour. The pen and the column edges share the table's advance units, so the
 * overlaps are exact integers.
 */
#include "fonttext/glyph_colours.h"

#include <algorithm>
#include <cstdlib>

namespace textoril {

uint16_t quantisedColour(int red, int green, int blue) {
  // Adding 127 before dividing rounds to the nearest level: 8 gives 247 / 255 = 0, 9 gives 262 /
  // 255 = 1.
  const auto level = [](int value) { return (std::clamp(value, 0, 255) * 15 + 127) / 255; };
  return static_cast<uint16_t>(level(red) << 8 | level(green) << 4 | level(blue));
}

std::vector<uint16_t> glyphColours(std::string_view windows1252Text, const GlyphWidthTable& table,
                                   const PixelGrid& grid, bool gridInverted) {
  std::vector<uint16_t> colours(windows1252Text.size(), 0);
  if (grid.width <= 0 || grid.height <= 0 || table.maxAdvance <= 0) return colours;
  const int64_t column = table.maxAdvance;
  const int32_t flip = gridInverted ? 255 : 0;
  int32_t row = 0;
  int64_t pen = 0;
  for (size_t i = 0; i < windows1252Text.size(); ++i) {
    const auto code = static_cast<uint8_t>(windows1252Text[i]);
    if (code == '\r' && i + 1 < windows1252Text.size() && windows1252Text[i + 1] == '\n') {
      ++i;
      ++row;
      pen = 0;
      continue;
    }
    const int64_t advance = std::max<int32_t>(table.advanceWidth[code], 0);
    const int32_t gridRow = std::min(row, grid.height - 1);
    int64_t sums[3] = {0, 0, 0};
    int64_t covered = 0;
    const auto add = [&](int64_t c, int64_t weight) {
      const uint32_t pixel = grid.at(gridRow, static_cast<int32_t>(std::min<int64_t>(c, grid.width - 1)));
      sums[0] += ((pixel >> 16) & 0xFF) * weight;
      sums[1] += ((pixel >> 8) & 0xFF) * weight;
      sums[2] += (pixel & 0xFF) * weight;
      covered += weight;
    };
    // The weight of 1 keeps `covered` above zero for the division in `mean`.
    if (advance == 0) {
      add(pen / column, 1);
    } else {
      const int64_t end = pen + advance;
      // With columns 10 wide, a pen at 7 and an advance of 8, column 0 weighs 3 and column 1
      // weighs 5.
      for (int64_t c = pen / column; c * column < end; ++c) {
        const int64_t from = std::max(pen, c * column);
        const int64_t to = std::min(end, (c + 1) * column);
        add(c, to - from);
        // Stopping here also keeps a wide glyph from looping over columns the grid lacks.
        if (c >= grid.width - 1) {  // everything further right stands on the last column
          if (end > to) add(c, end - to);
          break;
        }
      }
    }
    // Half of `covered` rounds the mean to nearest; a `flip` of 255 turns a mean of 200 into 55.
    const auto mean = [&](int channel) {
      return std::abs(flip - static_cast<int32_t>((sums[channel] + covered / 2) / covered));
    };
    colours[i] = quantisedColour(mean(0), mean(1), mean(2));
    pen += advance;
  }
  return colours;
}

}  // namespace textoril
