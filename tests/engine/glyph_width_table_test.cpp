#include "engine/glyph_width_table.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace textoril {
namespace {

constexpr int32_t px(int32_t pixels) { return pixels * kAdvanceUnitsPerPixel; }

// Answers from fixed widths (in sub-pixel units) and records every call, in order.
class ScriptedMeasurer : public TextMeasurer {
 public:
  std::map<int, int64_t> widths;  // by code; others measure defaultWidth
  int64_t defaultWidth = px(5);
  int32_t singleCharHeight = 99;  // deliberately not the line height
  int32_t stringHeight = 16;      // height reported for longer strings
  bool surfaceAvailable = true;
  std::vector<std::string> calls;

  bool openSurface() override {
    calls.push_back("open");
    return surfaceAvailable;
  }
  void selectFont() override { calls.push_back("select"); }
  TextExtent measure(std::string_view bytes) override {
    calls.push_back("measure:" + std::string(bytes));
    if (bytes.size() != 1) return {static_cast<int64_t>(bytes.size()) * defaultWidth, stringHeight};
    const int code = static_cast<unsigned char>(bytes[0]);
    const auto it = widths.find(code);
    return {it == widths.end() ? defaultWidth : it->second, singleCharHeight};
  }
  void closeSurface() override { calls.push_back("close"); }
};

TEST(GlyphWidthTable, MeasuresEachCodeThenTheWholeStringInOrder) {
  ScriptedMeasurer measurer;
  measurer.widths = {{'#', px(8)}, {'.', px(2)}, {1, px(3)}};
  const GlyphWidthTable table = buildGlyphWidthTable(measurer);

  std::string allCodes;
  for (int code = 1; code <= 255; ++code) allCodes.push_back(static_cast<char>(code));
  std::vector<std::string> expected{"open", "select"};
  for (int code = 1; code <= 255; ++code) expected.push_back("measure:" + std::string(1, static_cast<char>(code)));
  expected.push_back("measure:" + allCodes);
  expected.push_back("close");
  EXPECT_EQ(measurer.calls, expected);  // code 0 and the empty string are never asked

  EXPECT_EQ(table.advanceWidth[0], 0);
  EXPECT_EQ(table.advanceWidth['#'], px(8));
  EXPECT_EQ(table.advanceWidth['.'], px(2));
  EXPECT_EQ(table.advanceWidth[1], px(3));
  EXPECT_EQ(table.advanceWidth[255], px(5));
  EXPECT_EQ(table.lineHeight, 16);  // from the 255-code string, not a single character
  EXPECT_EQ(table.maxAdvance, px(8));
}

TEST(GlyphWidthTable, AWideGlyphOutsideTheRampsSetsTheMaximum) {
  for (const int code : {7, 127, 200}) {
    ScriptedMeasurer measurer;
    measurer.widths = {{code, px(23)}};
    EXPECT_EQ(buildGlyphWidthTable(measurer).maxAdvance, px(23)) << "code " << code;
  }
}

TEST(GlyphWidthTable, KeepsFractionalAdvancesToTheUnit) {
  ScriptedMeasurer measurer;
  // 7.230 px, 10.829 px and 3.612 px as a 16.16 fixed-point font engine gives them.
  measurer.widths = {{'n', 473825}, {'M', 709689}, {' ', 236716}, {'i', 1}};
  measurer.defaultWidth = 0;
  const GlyphWidthTable table = buildGlyphWidthTable(measurer);
  EXPECT_EQ(table.advanceWidth['n'], 473825);
  EXPECT_EQ(table.advanceWidth[' '], 236716);
  EXPECT_EQ(table.advanceWidth['i'], 1);
  EXPECT_EQ(table.maxAdvance, 709689);
  EXPECT_EQ(table.cellAspect, static_cast<float>(709689.0 / 65536.0 / 16.0));
}

TEST(GlyphWidthTable, AnAbsurdlyWideGlyphIsCappedToTheLargestPictureSide) {
  ScriptedMeasurer measurer;
  measurer.widths = {{'W', int64_t{1} << 40}, {'x', -(int64_t{1} << 40)}};
  const GlyphWidthTable table = buildGlyphWidthTable(measurer);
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
    ScriptedMeasurer measurer;
    measurer.defaultWidth = px(c.width);
    measurer.stringHeight = c.height;
    const GlyphWidthTable table = buildGlyphWidthTable(measurer);
    EXPECT_EQ(table.maxAdvance, px(c.width));
    EXPECT_EQ(table.cellAspect, c.aspect) << c.width << "/" << c.height;
  }
}

// Whole-pixel advances give bit for bit the quotient of the two pixel counts,
// so the prepared picture's size does not change with the unit.
TEST(GlyphWidthTable, CellAspectOfWholePixelsIsThePixelQuotient) {
  for (int32_t width = 1; width <= 64; ++width) {
    for (int32_t height = 1; height <= 64; ++height) {
      ScriptedMeasurer measurer;
      measurer.defaultWidth = px(width);
      measurer.stringHeight = height;
      ASSERT_EQ(buildGlyphWidthTable(measurer).cellAspect, static_cast<float>(static_cast<double>(width) / height))
          << width << "/" << height;
    }
  }
}

TEST(GlyphWidthTable, WithoutASurfaceEverythingIsZeroAndTheAspectOne) {
  ScriptedMeasurer measurer;
  measurer.surfaceAvailable = false;
  const GlyphWidthTable table = buildGlyphWidthTable(measurer);
  EXPECT_EQ(measurer.calls, std::vector<std::string>{"open"});
  for (const int32_t width : table.advanceWidth) EXPECT_EQ(width, 0);
  EXPECT_EQ(table.maxAdvance, 0);
  EXPECT_EQ(table.lineHeight, 0);
  EXPECT_EQ(table.cellAspect, 1.0f);
}

TEST(GlyphWidthTable, NothingCarriesOverFromAnEarlierFont) {
  ScriptedMeasurer wide;
  wide.widths = {{'W', px(30)}};
  ScriptedMeasurer narrow;
  narrow.defaultWidth = px(4);
  narrow.stringHeight = 12;

  const GlyphWidthTable fresh = buildGlyphWidthTable(narrow);
  buildGlyphWidthTable(wide);
  const GlyphWidthTable again = buildGlyphWidthTable(narrow);
  EXPECT_EQ(again.advanceWidth, fresh.advanceWidth);
  EXPECT_EQ(again.maxAdvance, px(4));
  EXPECT_EQ(again.lineHeight, 12);
  EXPECT_EQ(again.cellAspect, fresh.cellAspect);
}

}  // namespace
}  // namespace textoril
