#include "bench/quality/text_drawing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "bench/quality/quality_score.h"
#include "bench/quality/test_pictures.h"
#include "engine/ink_ramp_builder.h"
#include "engine/line_renderer.h"
#include "engine/narrow_cells.h"

namespace textoril::quality {
namespace {

// Glyphs as uniform blocks: each code a given size, coverage and placement.
class BlockFont final : public GlyphSource {
 public:
  struct Block {
    int32_t width = 0;
    int32_t height = 0;
    uint8_t coverage = 0;
    int32_t left = 0;
    int32_t top = 0;
    int64_t advance = 0;  // 1/65536 px
  };
  BlockFont(int32_t lineHeight, int32_t ascent) : lineHeight_(lineHeight), ascent_(ascent) {}
  void set(int32_t code, Block block) {
    blocks_[code] = block;
    bitmaps_[code].assign(static_cast<size_t>(block.width * block.height), block.coverage);
  }
  int64_t advance(int32_t code) const override {
    const auto it = blocks_.find(code);
    return it == blocks_.end() ? 0 : it->second.advance;
  }
  std::optional<GlyphCoverage> glyph(int32_t code) const override {
    const auto it = blocks_.find(code);
    if (it == blocks_.end() || it->second.width == 0) return std::nullopt;
    const Block& b = it->second;
    return GlyphCoverage{b.width, b.height, b.width, bitmaps_.at(code).data(), b.left, b.top};
  }
  int32_t lineHeight() const override { return lineHeight_; }
  int32_t ascent() const override { return ascent_; }

 private:
  int32_t lineHeight_;
  int32_t ascent_;
  std::map<int32_t, Block> blocks_;
  std::map<int32_t, std::vector<uint8_t>> bitmaps_;
};

constexpr int64_t kUnit = kAdvanceUnitsPerPixel;

TEST(DrawText, PlacesGlyphsAtTheRunningSumAndLinesAtTheLineHeight) {
  BlockFont font(5, 4);
  font.set('A', {2, 3, 255, 1, 3, kUnit * 5 / 2});  // 2.5 px advance
  font.set('h', {1, 2, 128, 0, 2, kUnit});
  font.set(' ', {0, 0, 0, 0, 0, kUnit});

  const GreyImage image = drawText("AA\r\nA h", font);
  // Widest line: 2.5 + 2.5 = 5 px; two lines of 5.
  ASSERT_EQ(image.width, 5);
  ASSERT_EQ(image.height, 10);
  std::string picture;
  for (int32_t y = 0; y < image.height; ++y) {
    for (int32_t x = 0; x < image.width; ++x) {
      const float v = image.at(x, y);
      picture += v == 1.0f ? '.' : v == 0.0f ? '#' : '+';
    }
    picture += '\n';
  }
  // Line 1: pens at 0 and 2.5 -> 3 (halves up); glyph rows 1..3 (baseline 4,
  // top 3); the second glyph's right column falls outside. Line 2: pens at
  // 0, 2.5 (space) and 3.5 -> 4 for "h", its rows 7..8.
  EXPECT_EQ(picture,
            ".....\n"
            ".##.#\n"
            ".##.#\n"
            ".##.#\n"
            ".....\n"
            ".....\n"
            ".##..\n"
            ".##.+\n"
            ".##.+\n"
            ".....\n");
  EXPECT_FLOAT_EQ(image.at(4, 7), 1.0f - 128.0f / 255.0f);

  // Overlapping ink multiplies the light that is left.
  BlockFont overlap(2, 2);
  overlap.set('o', {3, 2, 128, 0, 2, kUnit});
  const GreyImage twice = drawText("oo", overlap, 4);
  EXPECT_FLOAT_EQ(twice.at(0, 0), 1.0f - 128.0f / 255.0f);
  EXPECT_FLOAT_EQ(twice.at(1, 0), (1.0f - 128.0f / 255.0f) * (1.0f - 128.0f / 255.0f));
  EXPECT_FLOAT_EQ(twice.at(3, 0), 1.0f - 128.0f / 255.0f);
}

// A font whose fixed symbol ramp runs against its ink: "#" is the lightest
// of its characters and "." the densest. Measured ink puts that right, and
// the drawn text follows the picture again.
TEST(DrawText, AMeasuredRampFollowsAPictureTheFixedRampInverts) {
  const std::string fixedRamp = "#M@HX$%+/=;:-,.";
  BlockFont font(10, 8);
  std::array<int32_t, 256> advances{};
  for (int32_t code = 33; code <= 126; ++code) {
    const size_t rank = fixedRamp.find(static_cast<char>(code));
    // Fixed-ramp characters get ink rising along the ramp; the others medium ink.
    const auto coverage = static_cast<uint8_t>(rank == std::string::npos ? 100 : 30 + 15 * rank);
    font.set(code, {6, 10, coverage, 0, 8, 6 * kUnit});
    advances[static_cast<size_t>(code)] = 6;
  }
  font.set(' ', {0, 0, 0, 0, 0, 6 * kUnit});
  advances[' '] = 6;
  GlyphWidthTable table;
  table.advanceWidth = advances;
  table.maxAdvance = 6;
  table.lineHeight = 10;

  std::array<double, 256> shares{};
  for (const int32_t code : inkRampMeasuredCodes(Charset{1}, Blank{0})) {
    const auto glyph = font.glyph(code);
    shares[static_cast<size_t>(code)] = glyph ? inkShare(*glyph, font.advance(code), kUnit, 10) : 0.0;
  }
  const BuiltInkRamp built = buildInkRamp(Charset{1}, Blank{0}, shares);
  ASSERT_EQ(built.levels.front().code, '.');

  const TestPicture landscape = makeTestPictures(96, 72)[1];
  PixelGrid grid{96, 72, {}};
  for (int32_t y = 0; y < 72; ++y) {
    for (int32_t x = 0; x < 96; ++x) {
      const uint8_t* p = landscape.view().data + y * landscape.view().stride + x * 3;
      grid.pixels.push_back(p[0] | p[1] << 8 | p[2] << 16);
    }
  }
  const GreyImage source = pictureGrey(landscape.view());
  std::map<bool, QualityScore> scores;
  for (const bool measured : {false, true}) {
    ConversionSettings settings;
    settings.charsetChoice = Charset::withSymbols;
    if (measured) settings.inkRamp = built.ramp;
    const LineRenderer renderer(narrowCellTable(table, settings.inkRamp, Blank{0}), settings);
    std::string text;
    for (int32_t r = 0; r < grid.height; ++r) renderer.renderRow(grid, r, text);
    scores[measured] = scoreDrawnText(drawText(text, font, 96 * 6), source, 32);
  }
  EXPECT_LT(scores[false].correlation, 0.0);
  EXPECT_GT(scores[true].correlation, 0.8);
  EXPECT_GT(scores[true].ssim, scores[false].ssim + 0.3);
}

}  // namespace
}  // namespace textoril::quality
