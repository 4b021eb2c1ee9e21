// Each glyph's colour is the mean of the grid columns it stands on, weighted
// by how much of each it covers, row by row, quantised to four bits a channel.
#include "fonttext/glyph_colours.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace textoril {
namespace {

constexpr int32_t kPx = kAdvanceUnitsPerPixel;

uint32_t pixel(int red, int green, int blue) {
  return static_cast<uint32_t>(red) << 16 | static_cast<uint32_t>(green) << 8 | static_cast<uint32_t>(blue);
}

TEST(GlyphColours, QuantisedToTheNearestOfSixteenLevels) {
  EXPECT_EQ(quantisedColour(0, 255, 0), 0x0F0);
  EXPECT_EQ(quantisedColour(8, 9, 25), 0x011);  // 8/17 rounds down, 9/17 up, 25/17 down
  EXPECT_EQ(quantisedColour(-4, 300, 128), 0x0F8);
  for (int level = 0; level < 16; ++level) {
    const uint16_t colour = quantisedColour(level * 17, level * 17, level * 17);
    EXPECT_EQ(colourRed(colour), level * 17);
  }
}

TEST(GlyphColours, MeanOfTheColumnsUnderEachGlyph) {
  // Two rows of three columns: red, blue, white over green, black, grey.
  PixelGrid grid;
  grid.width = 3;
  grid.height = 2;
  grid.pixels = {pixel(255, 0, 0), pixel(0, 0, 255), pixel(255, 255, 255),
                 pixel(0, 255, 0), pixel(0, 0, 0),   pixel(136, 136, 136)};
  GlyphWidthTable table;
  table.maxAdvance = 2 * kPx;  // one column is 2 px
  table.advanceWidth['a'] = 2 * kPx;
  table.advanceWidth['b'] = kPx;
  table.advanceWidth['c'] = 3 * kPx;
  table.advanceWidth['z'] = 0;
  table.lineHeight = 10;

  const struct {
    const char* name;
    std::string text;
    std::vector<uint16_t> colours;
  } cases[] = {
      {"one glyph per column", "aaa", {0xF00, 0x00F, 0xFFF}},
      {"two glyphs per column", "bbbb", {0xF00, 0xF00, 0x00F, 0x00F}},
      // 2 px of red and 1 px of blue, then 1 px of blue and 2 px of white.
      {"glyphs across columns", "cc", {quantisedColour(170, 0, 85), quantisedColour(170, 170, 255)}},
      {"past the grid: its last column", "aaaab", {0xF00, 0x00F, 0xFFF, 0xFFF, 0xFFF}},
      {"a glyph without width: the column at its pen", "bzb", {0xF00, 0xF00, 0xF00}},
      {"the second row", "a\r\nac", {0xF00, 0, 0, 0x0F0, quantisedColour(45, 45, 45)}},
      {"rows past the grid: its last row", "\r\n\r\na", {0, 0, 0, 0, 0x0F0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(glyphColours(c.text, table, grid, false), c.colours);
  }

  // A grid turned round for light glyphs on black gives the picture's colours back.
  PixelGrid inverted = grid;
  for (uint32_t& p : inverted.pixels) p ^= 0xFFFFFF;
  EXPECT_EQ(glyphColours("aaa\r\ncc", table, inverted, true), glyphColours("aaa\r\ncc", table, grid, false));
}

TEST(GlyphColours, NothingToStandOn) {
  GlyphWidthTable table;
  table.maxAdvance = kPx;
  table.advanceWidth['a'] = kPx;
  EXPECT_EQ(glyphColours("aa", table, PixelGrid{}, false), (std::vector<uint16_t>{0, 0}));
}

}  // namespace
}  // namespace textoril
