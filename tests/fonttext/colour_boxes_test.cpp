// A coloured line's boxes: few and long, each a gradient whose hard stops sit
// at the glyph edges where the colour changes, blanks taking no colour.
#include "fonttext/colour_boxes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace textoril {
namespace {

constexpr int32_t kPx = kAdvanceUnitsPerPixel;

// 'a' 5 px, 'b' 3.5 px, 'c' 1/3 px, blanks 2 px.
GlyphWidthTable table() {
  GlyphWidthTable widths;
  widths.advanceWidth['a'] = 5 * kPx;
  widths.advanceWidth['b'] = 7 * kPx / 2;
  widths.advanceWidth['c'] = kPx / 3;
  widths.advanceWidth[' '] = 2 * kPx;
  widths.advanceWidth[0xA0] = 2 * kPx;
  widths.maxAdvance = 5 * kPx;
  return widths;
}

TEST(ColourBoxes, RunsOfOneColourBetweenHardStopsAtGlyphEdges) {
  struct Case {
    const char* name;
    std::string line;
    std::vector<uint16_t> colours;
    std::string gradient;
  };
  const Case cases[] = {
      {"one colour", "ab", {0xF00, 0xF00}, "linear-gradient(#f00,#f00)"},
      {"two runs", "aab", {0xF00, 0xF00, 0x00F}, "linear-gradient(90deg,#f00 10px,#00f 0)"},
      {"half and third pixels", "bcca", {0x123, 0x456, 0x456, 0x789},
       "linear-gradient(90deg,#123 3.5px,#456 0 4.17px,#789 0)"},
      {"blanks join the run before them", "a  b", {0x0A0, 0x111, 0x222, 0x0A0}, "linear-gradient(#0a0,#0a0)"},
      {"the change falls after the blanks", "a \xA0" "b", {0x0A0, 0, 0, 0xFFF},
       "linear-gradient(90deg,#0a0 9px,#fff 0)"},
      {"leading blanks join the first run", "  ab", {0, 0, 0x00F, 0xF00}, "linear-gradient(90deg,#00f 9px,#f00 0)"},
      {"a colour coming back is a run of its own", "aba", {0xF00, 0x00F, 0xF00},
       "linear-gradient(90deg,#f00 5px,#00f 0 8.5px,#f00 0)"},
      {"only blanks show nothing", " \xA0 ", {0xF00, 0xF00, 0xF00}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<ColourBox> boxes = colourBoxes(c.line, c.colours.data(), table());
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].begin, 0u);
    EXPECT_EQ(boxes[0].end, c.line.size());
    EXPECT_EQ(boxes[0].gradient, c.gradient);
  }
  EXPECT_TRUE(colourBoxes("", nullptr, table()).empty());
}

// A long line is cut into boxes of at least kGlyphsPerColourBox glyphs and no
// more than kColourBoxesPerLine of them; each box's stops count from its own
// left edge.
TEST(ColourBoxes, LongLinesInFewBoxesEachMeasuredFromItsOwnEdge) {
  struct Case {
    size_t length;
    std::vector<size_t> boxLengths;
  };
  const Case cases[] = {
      {1, {1}},
      {64, {64}},
      {65, {64, 1}},
      {200, {64, 64, 64, 8}},
      {1024, std::vector<size_t>(16, 64)},
      {1025, {65, 65, 65, 65, 65, 65, 65, 65, 65, 65, 65, 65, 65, 65, 65, 50}},
      {5000, {313, 313, 313, 313, 313, 313, 313, 313, 313, 313, 313, 313, 313, 313, 313, 305}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    const std::string line(c.length, 'a');
    std::vector<uint16_t> colours(c.length, 0x00F);
    colours[0] = 0xF00;  // a first run of one glyph in every box that starts at 0 only
    const std::vector<ColourBox> boxes = colourBoxes(line, colours.data(), table());
    ASSERT_EQ(boxes.size(), c.boxLengths.size());
    size_t at = 0;
    for (size_t b = 0; b < boxes.size(); ++b) {
      EXPECT_EQ(boxes[b].begin, at);
      EXPECT_EQ(boxes[b].end - boxes[b].begin, c.boxLengths[b]);
      at = boxes[b].end;
    }
    EXPECT_EQ(at, c.length);
    if (c.length > 1) {
      EXPECT_EQ(boxes[0].gradient, "linear-gradient(90deg,#f00 5px,#00f 0)");
    }
    if (boxes.size() > 1) {
      EXPECT_EQ(boxes[1].gradient, "linear-gradient(#00f,#00f)");
    }
  }
  // A change inside a later box is placed from that box's left edge.
  std::string line(70, 'a');
  std::vector<uint16_t> colours(70, 0x00F);
  for (size_t i = 66; i < 70; ++i) colours[i] = 0x0F0;
  const std::vector<ColourBox> boxes = colourBoxes(line, colours.data(), table());
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[1].gradient, "linear-gradient(90deg,#00f 10px,#0f0 0)");
}

}  // namespace
}  // namespace textoril
