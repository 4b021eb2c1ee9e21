/*
 * Renders small pixel grids with LineRenderer and compares the text byte for byte with
 * literalRenderRow, which applies the same row rule without the renderer. gridOfSums turns channel
 * sums into pixels, a width table and settings build the renderer, and render or renderInPairs
 * append its rows to one string. Other tests check the steps inside a row on their own: brightness
 * to value, value to character, and the cell looked up per sum. The rest pin worked rows, line
 * ends and the capacity bound that renderRow relies on when it writes.
 */
#include "engine/line_renderer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <utility>
#include <string>
#include <vector>

#include "tests/engine/literal_render.h"
#include "tests/support/sub_pixel_widths.h"

namespace textoril {
namespace {

using testing::literalRenderRow;

// Advances are held in fractions of a pixel. Tables below mix px() with raw unit counts, so a bare
// number such as 39322 (0.6 px) must not be read as pixels.
constexpr int32_t px(int32_t pixels) { return pixels * kAdvanceUnitsPerPixel; }

uint32_t grey(int32_t channelSum) {
  // Spread the sum over the three channels (blue gets the remainder).
  const uint32_t each = static_cast<uint32_t>(channelSum / 3);
  const uint32_t blue = static_cast<uint32_t>(channelSum) - 2 * each;
  return blue | each << 8 | each << 16 | 0xAB000000u;  // the top byte must be ignored
}

// Pixels are stored row after row and the width is taken from the first row. The list must
// therefore hold at least one row, and all rows must be equally long, or later ones would shift.
PixelGrid gridOfSums(const std::vector<std::vector<int32_t>>& rows) {
  PixelGrid grid;
  grid.height = static_cast<int32_t>(rows.size());
  grid.width = static_cast<int32_t>(rows[0].size());
  for (const auto& row : rows) {
    for (const int32_t sum : row) grid.pixels.push_back(grey(sum));
  }
  return grid;
}

// With equal widths one copy per column is enough: after column c the running width is (c + 1) x
// pixels, already past the target c x pixels.
GlyphWidthTable equalWidths(int32_t pixels) {
  GlyphWidthTable table;
  table.advanceWidth.fill(px(pixels));
  table.advanceWidth[0] = 0;
  table.maxAdvance = px(pixels);
  return table;
}

// Widths like a small proportional sans font: 3 to 11 whole pixels.
GlyphWidthTable proportionalWidths() {
  // The formula yields 3 to 11 px, for example 'A' (65): 455 % 9 = 5, so 8 px. The assignments
  // after it fix the widths of a few characters the tests lean on, and maxAdvance has to stay the
  // largest of them all.
  GlyphWidthTable table;
  for (int code = 1; code < 256; ++code) table.advanceWidth[static_cast<size_t>(code)] = px(3 + (code * 7) % 9);
  table.advanceWidth['.'] = px(3);
  table.advanceWidth[','] = px(3);
  table.advanceWidth[' '] = px(3);
  table.advanceWidth['#'] = px(9);
  table.advanceWidth['M'] = px(11);
  table.advanceWidth['Q'] = px(10);
  table.maxAdvance = px(11);
  return table;
}

std::string render(const GlyphWidthTable& table, const ConversionSettings& settings, const PixelGrid& grid,
                   std::string text = {}) {
  // One renderer serves all rows, since it depends on the table and settings and not on the grid.
  // Rows are appended, so a caller can pass text that is already there and check that it survives.
  const LineRenderer renderer(table, settings);
  for (int32_t r = 0; r < grid.height; ++r) renderer.renderRow(grid, r, text);
  return text;
}

// Two rows at a time, as the workers render, the last one alone if the count is odd.
std::string renderInPairs(const GlyphWidthTable& table, const ConversionSettings& settings, const PixelGrid& grid,
                          std::string text = {}) {
  const LineRenderer renderer(table, settings);
  int32_t r = 0;
  // The condition r + 1 < height keeps the second row of a pair inside the grid: 5 rows give pairs
  // at 0 and 2, then row 4 alone.
  for (; r + 1 < grid.height; r += 2) renderer.renderRowPair(grid, r, text);
  if (r < grid.height) renderer.renderRow(grid, r, text);
  return text;
}

// Takes the same arguments as render, so that a test can swap one for the other and compare the
// results directly.
std::string renderLiterally(const GlyphWidthTable& table, const ConversionSettings& settings, const PixelGrid& grid,
                            std::string text = {}) {
  for (int32_t r = 0; r < grid.height; ++r) literalRenderRow(grid, r, table, settings, text);
  return text;
}

TEST(LineRenderer, WorkedExampleToTheByte) {
  GlyphWidthTable table;
  table.advanceWidth['.'] = px(2);
  table.advanceWidth['#'] = px(8);
  table.advanceWidth['_'] = px(4);
  table.maxAdvance = px(8);
  const PixelGrid grid = gridOfSums({{700, 700, 10, 765}});
  ConversionSettings settings;
  settings.brightnessFactor = 1.0f;
  settings.charsetChoice = Charset::withSymbols;
  settings.blankChoice = Blank::underscore;

  // A column appends its character at least once and repeats it until the running width reaches
  // column x 8 px. Column 0 gives one dot (2 px), column 1 three more (8 px), column 2 one '#' (16
  // px), and column 3 two underscores of 4 px to reach 24 px.
  settings.trim = 0;
  EXPECT_EQ(render(table, settings, grid, "ab"), "ab....#__\r\n");
  EXPECT_EQ(renderLiterally(table, settings, grid, "ab"), "ab....#__\r\n");
  settings.trim = 1;  // cut back to what was there plus the last ink
  EXPECT_EQ(render(table, settings, grid, "ab"), "ab....#\r\n");
  EXPECT_EQ(renderLiterally(table, settings, grid, "ab"), "ab....#\r\n");
}

TEST(LineRenderer, BrightnessRoundsTheExactProductHalfToEven) {
  struct Case {
    int32_t sum;
    float factor;
    int32_t value;
  };
  // Ties go to the even neighbour: 95 x 0.5 = 47.5 gives 48, and 97 x 0.5 = 48.5 gives 48 too.
  // Values above 765 are kept, as 1530 shows, while a negative sum ends at 0.
  for (const Case& c : {Case{95, 0.5f, 48}, Case{97, 0.5f, 48}, Case{765, 0.5f, 382}, Case{763, 0.5f, 382},
                        Case{765, 1.0f, 765}, Case{765, 0.01f, 8}, Case{765, 2.0f, 1530}, Case{0, 2.0f, 0},
                        // 1.37f lies just above 1.37: 50 x 1.37f is 68.50000238, so it rounds up.
                        Case{50, 1.37f, 69}, Case{-5, 1.0f, 0}}) {
    EXPECT_EQ(brightnessValue(c.sum, c.factor), c.value) << c.sum << " x " << c.factor;
  }
}

TEST(LineRenderer, RampsAndBlanks) {
  struct Case {
    int32_t charset;
    int32_t sum;
    float factor;
    int32_t code;
  };
  // The expected characters fit bands of 48 values. 95 x 0.5 rounds to 48, the start of the second
  // band, 'M'; 382 / 48 is 7, '+' or 'A'. The symbol ramp ends before 15 x 48 = 720 and the letter
  // ramp before 14 x 48 = 672; from there on the blank takes over. Charset 2 has no ramp at all.
  for (const Case& c : {Case{1, 95, 0.5f, 'M'}, Case{1, 765, 0.5f, '+'}, Case{0, 765, 0.5f, 'A'},
                        Case{0, 0, 1.0f, 'Q'}, Case{1, 0, 1.0f, '#'}, Case{0, 671, 1.0f, 'o'},
                        Case{0, 672, 1.0f, kNoCharacter}, Case{1, 719, 1.0f, '.'}, Case{1, 720, 1.0f, kNoCharacter},
                        Case{0, 765, 1.0f, kNoCharacter}, Case{2, 0, 1.0f, kNoCharacter}}) {
    EXPECT_EQ(rampCharacter(Charset{c.charset}, brightnessValue(c.sum, c.factor)), c.code)
        << "charset " << c.charset << " sum " << c.sum << " factor " << c.factor;
  }
  EXPECT_EQ(blankCharacter(Blank{0}), 32);
  EXPECT_EQ(blankCharacter(Blank{1}), 160);
  EXPECT_EQ(blankCharacter(Blank{2}), 95);
  EXPECT_EQ(blankCharacter(Blank{3}), kNoCharacter);
  EXPECT_EQ(blankCharacter(Blank{-1}), kNoCharacter);
}

TEST(LineRenderer, LookupTableAgreesWithTheLiteralRuleForEverySum) {
  const GlyphWidthTable table = proportionalWidths();
  for (const float factor : {0.01f, 0.29f, 0.5f, 0.99f, 1.0f, 1.37f, 1.5f, 2.0f}) {
    for (const int32_t charset : {0, 1}) {
      for (const int32_t blank : {0, 1, 2, 3}) {
        ConversionSettings settings;
        settings.brightnessFactor = factor;
        settings.charsetChoice = Charset{charset};
        settings.blankChoice = Blank{blank};
        const LineRenderer renderer(table, settings);
        for (int32_t sum = 0; sum <= kMaxChannelSum; ++sum) {
          // nearbyint follows the current rounding mode, so the mode is set here to make ties go
          // to even whatever ran before.
          std::fesetround(FE_TONEAREST);
          const int64_t value = static_cast<int64_t>(std::nearbyint(sum * static_cast<double>(factor)));
          const int ramp = testing::literalRampCharacter(charset, value);
          const int expected = ramp >= 0 ? ramp : testing::literalBlank(blank);
          const LineRenderer::Cell cell = renderer.cellFor(sum);
          ASSERT_EQ(cell.code, expected) << "factor " << factor << " charset " << charset << " sum " << sum;
          // Ink tells whether the ramp supplied the character, not whether something is printed.
          // Trimming depends on it, so a visible blank such as the underscore must still count as
          // no ink.
          ASSERT_EQ(cell.ink, ramp >= 0);
          // Blank choice 3 has no character, so the expected code can be negative and must not be
          // used as an index into the widths.
          if (expected >= 0) {
            ASSERT_EQ(cell.width, table.advanceWidth[static_cast<size_t>(expected)]);
          }
        }
      }
    }
  }
}

// Every width table below takes a different inner loop of the renderer; each
// must give the literal rule's bytes for rows of every sum and of noise.
TEST(LineRenderer, RowsMatchTheLiteralRuleForManyWidthTables) {
  struct WidthCase {
    const char* name;
    GlyphWidthTable table;
  };
  std::vector<WidthCase> cases;
  cases.push_back({"equal", equalWidths(7)});
  cases.push_back({"proportional", proportionalWidths()});
  {
    GlyphWidthTable t = proportionalWidths();
    t.maxAdvance = 0;  // one character per pixel whatever the widths
    cases.push_back({"maxAdvance 0", t});
  }
  {
    GlyphWidthTable t = proportionalWidths();
    t.advanceWidth['.'] = px(1);  // up to 11 copies per column
    cases.push_back({"many copies", t});
  }
  {
    GlyphWidthTable t = proportionalWidths();
    t.advanceWidth[200] = px(90);  // a wide glyph no ramp uses widens every column
    t.maxAdvance = px(90);
    cases.push_back({"wide unused glyph", t});
  }
  {
    GlyphWidthTable t = proportionalWidths();
    // A character without width never brings the running width nearer to its target, so repeating
    // it until the target is met would not end. It has to be appended once per column instead.
    t.advanceWidth['#'] = 0;
    t.advanceWidth[' '] = 0;
    t.advanceWidth['_'] = 0;
    t.advanceWidth[160] = 0;
    cases.push_back({"zero widths", t});
  }
  {
    GlyphWidthTable t;
    t.maxAdvance = 0;  // no surface: every width 0
    cases.push_back({"all zero", t});
  }
  {
    GlyphWidthTable t = proportionalWidths();
    t.advanceWidth['#'] = -px(3);  // counts as no width
    cases.push_back({"negative width", t});
  }
  cases.push_back({"fractional", subPixelWidths()});
  {
    GlyphWidthTable t = subPixelWidths();
    // These are the darkest characters of the two ramps. At full width a single copy always
    // reaches the target, because the running width was at most one maxAdvance behind it.
    t.advanceWidth['#'] = t.maxAdvance;  // a ramp character as wide as the widest code
    t.advanceWidth['Q'] = t.maxAdvance;
    cases.push_back({"fractional, darkest as wide as the widest", t});
  }
  {
    GlyphWidthTable t = subPixelWidths();
    t.advanceWidth['.'] = 39322;  // 0.6 px: more copies than the fast loops take
    cases.push_back({"fractional, many copies", t});
  }
  {
    // Widths that divide maxAdvance (into 3, 5 and 7) beside ones that share
    // no divisor with it, so that running widths land exactly on targets
    // while the common divisor is a single unit.
    GlyphWidthTable t = subPixelWidths();
    // 105 is 3 x 5 x 7, so the divisions below leave no remainder. Three '#' of 229355 units make
    // exactly 688065, the target of column 1, and the column must stop there; testing for "greater
    // than" would add a fourth copy.
    const int32_t widest = 105 * 6553;
    t.advanceWidth.fill(300001);
    t.advanceWidth[0] = 0;
    t.advanceWidth['@'] = widest;
    for (const char code : {'#', 'M', 'Q', 'S'}) t.advanceWidth[static_cast<unsigned char>(code)] = widest / 3;
    for (const char code : {'.', ',', ' ', '_'}) t.advanceWidth[static_cast<unsigned char>(code)] = widest / 7;
    for (const char code : {'H', 'X', 'k', 'n'}) t.advanceWidth[static_cast<unsigned char>(code)] = widest / 5;
    t.advanceWidth[0xA0] = widest / 7;
    t.maxAdvance = widest;
    cases.push_back({"fractional, landing on targets", t});
  }
  {
    // The largest advance a table holds, 32767 px, with widths down to a
    // sixteenth of it.
    GlyphWidthTable t;
    std::mt19937 widths(11);
    t.maxAdvance = px(32767);
    for (int code = 1; code < 256; ++code) {
      // Gives widths from a sixteenth of the maximum to just below it. Code 77 then gets the
      // maximum itself, so that maxAdvance is a width that really occurs. Running widths over a
      // whole row go far past 32 bits here.
      t.advanceWidth[static_cast<size_t>(code)] = t.maxAdvance / 16 + static_cast<int32_t>(widths() % (t.maxAdvance / 16 * 15));
    }
    t.advanceWidth[77] = t.maxAdvance;
    cases.push_back({"fractional, widest possible", t});
  }
  for (uint32_t seed = 1; seed <= 6; ++seed) {
    // Random fractional fonts from 4 to 40 px wide.
    GlyphWidthTable t;
    std::mt19937 widths(seed);
    // The widest is drawn from 4 px up to just under 40 px. The narrowest is a fifth of it for
    // seed 1 and a twentieth for seed 6, so later seeds need more copies per column.
    const int32_t widest = px(4) + static_cast<int32_t>(widths() % static_cast<uint32_t>(px(36)));
    const int32_t narrowest = widest / static_cast<int32_t>(2 + seed * 3);
    for (int code = 1; code < 256; ++code) {
      t.advanceWidth[static_cast<size_t>(code)] =
          narrowest + static_cast<int32_t>(widths() % static_cast<uint32_t>(widest - narrowest + 1));
    }
    // The widest width allowed may not have been drawn, so maxAdvance is taken from the widths the
    // table really has.
    t.maxAdvance = 0;
    for (const int32_t width : t.advanceWidth) t.maxAdvance = std::max(t.maxAdvance, width);
    cases.push_back({"random fractional", t});
  }

  // The grid gets 12 rows of equal length: sums rising, sums falling, four of noise, one of white
  // and five of a single sum. The fixed seed keeps the noise the same from run to run.
  std::mt19937 random(7);
  std::vector<std::vector<int32_t>> rows;
  std::vector<int32_t> allSums;
  for (int32_t sum = 0; sum <= kMaxChannelSum; ++sum) allSums.push_back(sum);
  rows.push_back(allSums);
  rows.push_back(std::vector<int32_t>(allSums.rbegin(), allSums.rend()));
  for (int i = 0; i < 4; ++i) {
    std::vector<int32_t> noise;
    for (int32_t c = 0; c <= kMaxChannelSum; ++c) noise.push_back(static_cast<int32_t>(random() % 766));
    rows.push_back(noise);
  }
  // This holds for factors 1.0 and 1.2. At 0.5 the value is 382, which is ink in both ramps, so
  // the same row then tests a long run of one ink character.
  rows.push_back(std::vector<int32_t>(allSums.size(), 765));  // all blank
  for (const int32_t sum : {0, 100, 300, 500, 700}) {
    rows.push_back(std::vector<int32_t>(allSums.size(), sum));  // one character throughout
  }
  const PixelGrid grid = gridOfSums(rows);

  for (const WidthCase& wc : cases) {
    for (const float factor : {0.5f, 1.0f, 1.2f}) {
      for (const int32_t charset : {0, 1}) {
        // Blank 5 stands for a choice without a character: light pixels then append nothing, while
        // the columns after them still have to reach their own targets.
        for (const int32_t blank : {0, 2, 5}) {
          for (const int32_t trim : {0, 1}) {
            ConversionSettings settings;
            settings.brightnessFactor = factor;
            settings.charsetChoice = Charset{charset};
            settings.blankChoice = Blank{blank};
            settings.trim = trim;
            // The reference is rendered once and serves both comparisons, row by row and in pairs.
            const std::string literal = renderLiterally(wc.table, settings, grid);
            ASSERT_EQ(render(wc.table, settings, grid), literal)
                << wc.name << " factor " << factor << " charset " << charset << " blank " << blank << " trim " << trim;
            // Starting from "ab" shows that trimming cuts back no further than the start of the
            // row, even where a row is nothing but blanks. The 12 rows make six pairs, so no row
            // is rendered alone here.
            ASSERT_EQ(renderInPairs(wc.table, settings, grid, "ab"), "ab" + literal)
                << "in pairs: " << wc.name << " factor " << factor << " charset " << charset << " blank " << blank
                << " trim " << trim;
          }
        }
      }
    }
  }
}

TEST(LineRenderer, ColumnsAndRowsEnd) {
  struct Case {
    const char* name;
    std::vector<int32_t> sums;
    int32_t blankChoice;
    int32_t trim;
    std::string expected;
  };
  GlyphWidthTable table;
  table.advanceWidth['#'] = px(4);
  table.advanceWidth[' '] = px(8);
  table.advanceWidth['.'] = 0;
  table.maxAdvance = px(8);
  // With '#' 4 px wide and targets of 0, 8 and 16 px, three dark pixels give 1, 1 and 2 copies,
  // hence "####". With an unknown blank, column 0 appends nothing, so the '#' of column 1 needs
  // two copies to reach 8 px, hence "##".
  for (const Case& c : std::vector<Case>{
           {"column 0 gives one copy", {0}, 0, 0, "#\r\n"},
           {"narrow ink catches up", {0, 0, 0}, 0, 0, "####\r\n"},
           {"zero width appends once per column", {700, 700, 700}, 0, 0, "...\r\n"},
           {"blank between inks stays", {0, 765, 0}, 0, 1, "# #\r\n"},
           {"trailing blanks and their copies go", {0, 765, 765}, 0, 1, "#\r\n"},
           {"untrimmed blanks stay", {0, 765, 765}, 0, 0, "#  \r\n"},
           {"a blank row trims to the bare line end", {765, 765}, 0, 1, "\r\n"},
           {"unknown blank appends nothing", {765, 0, 765}, 7, 0, "##\r\n"},
           {"unknown blank everywhere", {765, 765}, -1, 1, "\r\n"},
       }) {
    ConversionSettings settings;
    settings.brightnessFactor = 1.0f;
    settings.charsetChoice = Charset::withSymbols;
    settings.blankChoice = Blank{c.blankChoice};
    settings.trim = c.trim;
    const PixelGrid grid = gridOfSums({c.sums});
    EXPECT_EQ(render(table, settings, grid), c.expected) << c.name;
    EXPECT_EQ(renderLiterally(table, settings, grid), c.expected) << c.name;
  }
}

// renderRow asks for rowCapacity bytes up front and writes into them without
// further checks, so the bound must hold for the longest row a table allows:
// every pixel the narrowest character. Widths in whole and in fractional
// pixels, for each of the renderer's loops.
TEST(LineRenderer, RowCapacityHoldsTheLongestRow) {
  struct Case {
    const char* name;
    int32_t dot;         // width of ".", the narrowest character
    int32_t blank;       // width of the space
    int32_t maxAdvance;
  };
  // The ratio of maxAdvance to the dot sets the row length. 864812 / 4 + 1 is 216204, so four dots
  // pass one column by just 4 units. At one unit per dot and 4099 per column, 997 pixels need 996
  // x 4099 = 4082604 dots.
  for (const Case& c : std::vector<Case>{
           {"whole pixels", px(3), px(3), px(11)},
           {"whole pixels, many copies", px(1), px(3), px(90)},
           {"fractional", 236716, 236716, 864812},
           {"fractional, just over a copy", 864812 / 4 + 1, 236716, 864812},
           {"fractional, many copies", 39322, 236716, 864812},
           {"fractional with a zero-width blank", 39322, 0, 864812},
           {"fractional, one unit wide", 1, 700, 4099},
       }) {
    GlyphWidthTable table;
    // Other codes get the full width, which keeps the dot the narrowest character that has any
    // width.
    table.advanceWidth.fill(c.maxAdvance);
    table.advanceWidth[0] = 0;
    table.advanceWidth['.'] = c.dot;
    table.advanceWidth[' '] = c.blank;
    table.maxAdvance = c.maxAdvance;
    ConversionSettings settings;
    settings.brightnessFactor = 1.0f;
    settings.charsetChoice = Charset::withSymbols;
    settings.blankChoice = Blank::space;
    settings.trim = 0;
    const LineRenderer renderer(table, settings);
    // Width 1 has only column 0, whose target is 0, so it yields a single copy; the target first
    // demands more from width 2 on.
    for (const int32_t width : {1, 2, 3, 997}) {
      PixelGrid grid;
      grid.width = width;
      grid.height = 2;
      grid.pixels.assign(static_cast<size_t>(width), grey(700));  // "."
      // The second row alternates dots with blanks, so a blank of another width, or of none, also
      // has to stay within the bound.
      for (int32_t i = 0; i < width; ++i) grid.pixels.push_back(grey(i % 2 == 0 ? 700 : 765));  // "." and blanks
      for (int32_t row = 0; row < 2; ++row) {
        // The string starts empty for each row, so its size is that of one row with its line end,
        // which is what rowCapacity must cover. Trimming is off, so nothing is cut before the size
        // is taken.
        std::string text;
        renderer.renderRow(grid, row, text);
        EXPECT_LE(text.size(), renderer.rowCapacity(width)) << c.name << ", width " << width << ", row " << row;
        std::string literal;
        literalRenderRow(grid, row, table, settings, literal);
        EXPECT_EQ(text, literal) << c.name << ", width " << width << ", row " << row;
      }
    }
  }
}

TEST(LineRenderer, EveryRowEndsWithALineEnd) {
  ConversionSettings settings;
  settings.trim = 1;
  // Blank rows come first, in the middle and last. Trimming reduces them to a bare line end but
  // does not drop them, so five rows still give five line ends. Sums 300 and 100 fall into bands 6
  // and 2 of the symbol ramp, '%' and '@'.
  const PixelGrid grid = gridOfSums({{765, 765}, {0, 765}, {765, 765}, {300, 100}, {765, 765}});
  const std::string text = render(equalWidths(6), settings, grid);
  EXPECT_EQ(text, "\r\n#\r\n\r\n%@\r\n\r\n");
}

}  // namespace
}  // namespace textoril
