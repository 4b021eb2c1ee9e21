/*
 * Checks narrowCellTable, which takes a width table, a ramp and a blank choice and returns a table
 * whose cell is only as wide as the widest character those two can write. A synthetic font and
 * ramps built from strings are the inputs, and the cell width and aspect are compared with
 * hand-worked values. The single advances must come through unchanged.
 */
#include "engine/narrow_cells.h"

#include <gtest/gtest.h>

namespace textoril {
namespace {

InkRamp rampOf(const std::string& codes) {
  InkRamp ramp;
  for (const char c : codes) ramp.inkCodes[static_cast<size_t>(ramp.inkCount++)] = static_cast<uint8_t>(c);
  return ramp;
}

// A proportional font whose widest glyphs are never written by a ramp: "W"
// and a symbol above 127, as a strike sans at 11 px has them.
GlyphWidthTable wideFont(int32_t unit) {
  GlyphWidthTable table;
  // Runs before the single codes are set, which overwrite it; 'x' keeps these 6 px.
  for (int code = 1; code < 256; ++code) table.advanceWidth[static_cast<size_t>(code)] = 6 * unit;
  table.advanceWidth['W'] = 13 * unit;
  table.advanceWidth[0xBE] = 15 * unit;
  table.advanceWidth['#'] = 8 * unit;
  table.advanceWidth['.'] = 4 * unit;
  table.advanceWidth[' '] = 3 * unit;
  table.advanceWidth[160] = 3 * unit;
  table.advanceWidth['_'] = 9 * unit;
  table.maxAdvance = 15 * unit;
  table.lineHeight = 13;
  table.cellAspect = static_cast<float>(15.0 / 13.0);
  return table;
}

TEST(NarrowCellTable, CellsFitTheRampAndTheBlankOnly) {
  struct Case {
    const char* what;
    std::string ramp;
    int32_t blankChoice;
    int32_t maxAdvance;  // in pixels
  };
  // In the first row '#' gives 8 px against 6, 4 and the space's 3. Choice 2 writes the 9 px
  // underscore, and choice 7 writes nothing, so '.' alone decides.
  const Case cases[] = {
      {"the densest ink is the widest", "#x.", 0, 8},
      {"a blank wider than the ink", "#x.", 2, 9},
      {"the no-break space", ".", 1, 4},
      {"a blank choice without a character", ".", 7, 4},
  };
  const int32_t unit = kAdvanceUnitsPerPixel;
  const GlyphWidthTable table = wideFont(unit);
  for (const Case& c : cases) {
    const GlyphWidthTable narrow = narrowCellTable(table, rampOf(c.ramp), Blank{c.blankChoice});
    EXPECT_EQ(narrow.maxAdvance, c.maxAdvance * unit) << c.what;
    EXPECT_EQ(narrow.cellAspect, static_cast<float>(static_cast<double>(c.maxAdvance) / 13)) << c.what;
    EXPECT_EQ(narrow.advanceWidth, table.advanceWidth) << c.what;
    EXPECT_EQ(narrow.lineHeight, 13);
  }
}

TEST(NarrowCellTable, WithoutARampOrLineHeight) {
  const GlyphWidthTable table = wideFont(kAdvanceUnitsPerPixel);
  // No ink leaves the 15 px cell as it was instead of shrinking it to the 3 px blank.
  const GlyphWidthTable same = narrowCellTable(table, InkRamp{}, Blank{0});
  EXPECT_EQ(same.maxAdvance, 15 * kAdvanceUnitsPerPixel);
  EXPECT_EQ(same.cellAspect, table.cellAspect);

  GlyphWidthTable unmeasured = table;
  // The width still narrows to 8 px, but with no height to divide by the aspect becomes 1.
  unmeasured.lineHeight = 0;
  const GlyphWidthTable narrow = narrowCellTable(unmeasured, rampOf("#"), Blank{0});
  EXPECT_EQ(narrow.maxAdvance, 8 * kAdvanceUnitsPerPixel);
  EXPECT_EQ(narrow.cellAspect, 1.0f);
}

}  // namespace
}  // namespace textoril
