#include "engine/glyph_width_table.h"

#include <gtest/gtest.h>

#include <array>
#include <map>

namespace textoril {
namespace {

constexpr int32_t px(int32_t pixels) { return pixels * kAdvanceUnitsPerPixel; }

// Every code `defaultWidth` (sub-pixel units) except those listed.
std::array<int64_t, 256> advancesOf(const std::map<int, int64_t>& widths, int64_t defaultWidth = px(5)) {
  std::array<int64_t, 256> advances{};
  advances.fill(defaultWidth);
  for (const auto& [code, width] : widths) advances[static_cast<size_t>(code)] = width;
  return advances;
}

TEST(GlyphWidthTable, TakesEachCodesAdvanceAndTheLineHeight) {
  // Code 0 measures wide here; the table's entry stays 0 and does not set the maximum.
  const GlyphWidthTable table = buildGlyphWidthTable(advancesOf({{'#', px(8)}, {'.', px(2)}, {1, px(3)}, {0, px(40)}}), 16);
  EXPECT_EQ(table.advanceWidth[0], 0);
  EXPECT_EQ(table.advanceWidth['#'], px(8));
  EXPECT_EQ(table.advanceWidth['.'], px(2));
  EXPECT_EQ(table.advanceWidth[1], px(3));
  EXPECT_EQ(table.advanceWidth[255], px(5));
  EXPECT_EQ(table.lineHeight, 16);
  EXPECT_EQ(table.maxAdvance, px(8));
}

TEST(GlyphWidthTable, AWideGlyphOutsideTheRampsSetsTheMaximum) {
  for (const int code : {7, 127, 200}) {
    EXPECT_EQ(buildGlyphWidthTable(advancesOf({{code, px(23)}}), 16).maxAdvance, px(23)) << "code " << code;
  }
}

TEST(GlyphWidthTable, KeepsFractionalAdvancesToTheUnit) {
  // 7.230 px, 10.829 px and 3.612 px as a 16.16 fixed-point font engine gives them.
  const GlyphWidthTable table =
      buildGlyphWidthTable(advancesOf({{'n', 473825}, {'M', 709689}, {' ', 236716}, {'i', 1}}, 0), 16);
  EXPECT_EQ(table.advanceWidth['n'], 473825);
  EXPECT_EQ(table.advanceWidth[' '], 236716);
  EXPECT_EQ(table.advanceWidth['i'], 1);
  EXPECT_EQ(table.maxAdvance, 709689);
  EXPECT_EQ(table.cellAspect, static_cast<float>(709689.0 / 65536.0 / 16.0));
}

TEST(GlyphWidthTable, AnAbsurdlyWideGlyphIsCappedToTheLargestPictureSide) {
  const GlyphWidthTable table = buildGlyphWidthTable(advancesOf({{'W', int64_t{1} << 40}, {'x', -(int64_t{1} << 40)}}), 16);
  EXPECT_EQ(table.advanceWidth['W'], px(32767));
  EXPECT_EQ(table.maxAdvance, px(32767));
  EXPECT_LT(table.advanceWidth['x'], 0);  // negative stays negative; rendering counts it as 0
}

TEST(GlyphWidthTable, CellAspectIsOneSinglePrecisionQuotient) {
  struct Case {
    int32_t width;
    int32_t height;
    float aspect;
  };
  for (const Case& c : {Case{10, 16, 0.625f}, Case{7, 13, 0.53846157f}, Case{9, 9, 1.0f}, Case{11, 13, 0.84615386f},
                        Case{5, 0, 1.0f}, Case{5, -3, 1.0f}}) {
    const GlyphWidthTable table = buildGlyphWidthTable(advancesOf({}, px(c.width)), c.height);
    EXPECT_EQ(table.maxAdvance, px(c.width));
    EXPECT_EQ(table.cellAspect, c.aspect) << c.width << "/" << c.height;
  }
}

// Whole-pixel advances give bit for bit the quotient of the two pixel counts,
// so the prepared picture's size does not change with the unit.
TEST(GlyphWidthTable, CellAspectOfWholePixelsIsThePixelQuotient) {
  for (int32_t width = 1; width <= 64; ++width) {
    for (int32_t height = 1; height <= 64; ++height) {
      ASSERT_EQ(buildGlyphWidthTable(advancesOf({}, px(width)), height).cellAspect,
                static_cast<float>(static_cast<double>(width) / height))
          << width << "/" << height;
    }
  }
}

TEST(GlyphWidthTable, WithoutAnyAdvanceEverythingIsZeroAndTheAspectOne) {
  const GlyphWidthTable table = buildGlyphWidthTable(std::array<int64_t, 256>{}, 0);
  for (const int32_t width : table.advanceWidth) EXPECT_EQ(width, 0);
  EXPECT_EQ(table.maxAdvance, 0);
  EXPECT_EQ(table.lineHeight, 0);
  EXPECT_EQ(table.cellAspect, 1.0f);
}

}  // namespace
}  // namespace textoril
