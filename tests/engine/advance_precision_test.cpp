// A long line laid out at a font engine's exact 16.16 advances must stay as
// wide as the width table says, or the text drifts out of pace with the
// picture's columns.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <map>
#include <random>
#include <string>

#include "engine/glyph_width_table.h"
#include "engine/line_renderer.h"

namespace textoril {
namespace {

// Unhinted advances in 16.16 fixed point (1/65536 px) as a font engine gives
// them for a 13 px sans font: "." 3.612 px, "#" 7.230 px, "@" 13.196 px.
const std::map<int, int64_t>& fixedAdvances() {
  static const std::map<int, int64_t> advances = {
      {'#', 473825}, {'M', 709689}, {'@', 864812}, {'H', 615243}, {'X', 568294}, {'$', 473825},
      {'%', 757535}, {'+', 497602}, {'/', 236716}, {'=', 497602}, {';', 236716}, {':', 236716},
      {'-', 283708}, {',', 236716}, {'.', 236716}, {' ', 236716}, {0xA0, 236716}};
  return advances;
}

// The 16.16 advances in the engine's unit, rounded to the nearest unit as
// any font reader must when its unit is coarser; line height 15 px.
GlyphWidthTable fixedPointTable() {
  std::array<int64_t, 256> advances{};
  for (size_t code = 1; code < advances.size(); ++code) {
    const auto it = fixedAdvances().find(static_cast<int>(code));
    const int64_t fixed = it == fixedAdvances().end() ? 300000 : it->second;
    advances[code] = (fixed * kAdvanceUnitsPerPixel + 32768) / 65536;
  }
  return buildGlyphWidthTable(advances, 15);
}

// 10,000 glyphs of 3.6 to 13.2 px: a unit of 1/64 px would be off by up to
// 1/128 px per glyph, 78 px over the line, and even 1/4096 px by more than a
// pixel when the rounding leans one way, as it does for "." here.
TEST(AdvancePrecision, ALineOfTenThousandGlyphsStaysWithinHalfAPixelOfTheExactSum) {
  const GlyphWidthTable table = fixedPointTable();

  PixelGrid grid;
  grid.width = 10000;
  grid.height = 1;
  std::mt19937 random(3);
  for (int32_t c = 0; c < grid.width; ++c) {
    const uint32_t grey = c % 3 == 0 ? 230 : random() % 256;  // many ".", some of every other band
    grid.pixels.push_back(grey | grey << 8 | grey << 16);
  }
  ConversionSettings settings;
  settings.brightnessFactor = 1.0f;
  settings.charsetChoice = Charset::withSymbols;
  settings.blankChoice = Blank::noBreakSpace;
  settings.trim = 0;
  std::string line;
  LineRenderer(table, settings).renderRow(grid, 0, line);
  line.resize(line.size() - 2);  // the line end
  ASSERT_GE(line.size(), 10000u);

  int64_t exactFixed = 0;
  int64_t tableUnits = 0;
  for (const unsigned char code : line) {
    exactFixed += fixedAdvances().at(code);
    tableUnits += table.advanceWidth[code];
  }
  const double exactPixels = static_cast<double>(exactFixed) / 65536.0;
  const double tablePixels = static_cast<double>(tableUnits) / kAdvanceUnitsPerPixel;
  EXPECT_LE(std::abs(tablePixels - exactPixels), 0.5) << "table " << tablePixels << " px, exact " << exactPixels;

  // Laid out at the exact advances the line still ends where the picture
  // does: at or after the last column's start, by less than one glyph.
  const double lastTarget = (grid.width - 1) * (864812.0 / 65536.0);
  EXPECT_GE(exactPixels, lastTarget - 0.5);
  EXPECT_LT(exactPixels, lastTarget + 864812.0 / 65536.0 + 0.5);
}

}  // namespace
}  // namespace textoril
