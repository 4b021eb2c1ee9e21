// The same lines as the Chromium layout test, laid out in headless Firefox.
// Firefox places each glyph at its advance rounded to 1/60 px, so a line may
// drift from the sum of our advances by up to 1/120 px per glyph; many glyphs
// share an advance and so its rounding, and the drift adds up (about 15 px in
// ten thousand glyphs of Arial 13 px). The 2 px target is therefore held for
// lines short enough to meet it whatever their text. Where a font's bitmap strike supplies an advance under slight or no
// hinting, our table follows Chromium (the strike's whole pixels) and Firefox
// keeps the outline's advance: that difference is reported, not held to a
// bound. Every line is held to Firefox's own arithmetic, though: the outline
// (or, under full hinting, the table's) advances rounded to 1/60 px each.
// Under full hinting both browsers use the hinted whole-pixel advances,
// strikes included, and every line must match the table within a pixel.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <ft2build.h>
#include FT_FREETYPE_H

#include "fonttext/windows1252.h"
#include "tests/fonttext/line_width_page.h"

namespace textoril {
namespace {

constexpr int kBrowserSeconds = 120;

// Runs Firefox over the page; empty with a message on failure.
std::vector<MeasuredBlock> layOutInFirefox(const std::string& page, std::string& error) {
  const std::string output =
      browserOutput(page,
                    "timeout --kill-after=5 " + std::to_string(kBrowserSeconds + 20) + " " + TEXTORIL_FIREFOX_PAGE +
                        " " + std::to_string(kBrowserSeconds) + " PAGEFILE",
                    "firefox", "firefox-esr", error);
  if (!error.empty()) return {};
  return parseLineWidthReport(output);
}

bool hintedToWholePixels(const RenderSettings& settings) {
  return settings.hintStyle == HintStyle::Medium || settings.hintStyle == HintStyle::Full;
}

// FreeType's linear advance of every code from the outline, strike or not, in
// 1/65536 px; empty when the file cannot be read.
std::vector<int64_t> outlineAdvances(const LineBlock& block) {
  std::vector<int64_t> advances;
  FT_Library library = nullptr;
  if (FT_Init_FreeType(&library) != 0) return advances;
  FT_Face face = nullptr;
  if (FT_New_Face(library, block.resolved.file.c_str(), block.resolved.faceIndex, &face) == 0) {
    const auto size26d6 = static_cast<FT_F26Dot6>(std::lround(block.request.pixelSize * 64.0));
    if (FT_Select_Charmap(face, FT_ENCODING_UNICODE) == 0 && FT_Set_Char_Size(face, size26d6, size26d6, 72, 72) == 0) {
      advances.assign(256, 0);
      for (int code = 1; code < 256; ++code) {
        const FT_UInt glyph = FT_Get_Char_Index(face, windows1252CodePoint(static_cast<uint8_t>(code)));
        if (FT_Load_Glyph(face, glyph, FT_LOAD_NO_BITMAP | FT_LOAD_NO_HINTING | FT_LOAD_IGNORE_GLOBAL_ADVANCE_WIDTH) == 0) {
          advances[static_cast<size_t>(code)] = face->glyph->linearHoriAdvance;
        }
      }
    }
    FT_Done_Face(face);
  }
  FT_Done_FreeType(library);
  return advances;
}

bool usesStrikeAdvance(const LineBlock& block, const std::string& line) {
  return std::any_of(line.begin(), line.end(),
                     [&](char byte) { return block.face->advanceFromStrike(static_cast<uint8_t>(byte)); });
}

TEST(FirefoxLayout, EveryLineIsAsWideAsTheSumOfItsAdvances) {
  std::string setUp;
  std::string error;
  const std::vector<LineBlock> blocks = blocksForThisSetUp(setUp, error);
  ASSERT_FALSE(blocks.empty()) << error;

  const std::vector<MeasuredBlock> measured = layOutInFirefox(lineWidthPage(blocks), error);
  ASSERT_TRUE(error.empty()) << error;
  ASSERT_EQ(measured.size(), blocks.size());

  for (size_t b = 0; b < blocks.size(); ++b) {
    const LineBlock& block = blocks[b];
    const std::string name = block.name();
    SCOPED_TRACE(name);
    ASSERT_EQ(measured[b].widths.size(), block.lines.size());
    const double rowsHeight = static_cast<double>(block.lines.size()) * block.face->lineHeight();
    EXPECT_EQ(measured[b].height, rowsHeight);

    // Under full hinting Firefox uses the table's own whole-pixel advances;
    // otherwise the outline's, even where our table takes a strike's.
    const bool wholePixels = hintedToWholePixels(block.face->settings());
    std::vector<int64_t> firefoxAdvances(block.face->advances().begin(), block.face->advances().end());
    if (!wholePixels) firefoxAdvances = outlineAdvances(block);
    ASSERT_EQ(firefoxAdvances.size(), 256u) << block.resolved.file;
    const double target = wholePixels ? 1.0 : 2.0;

    double worst = 0;  // against the table
    size_t worstLine = 0;
    double worstOutline = 0;  // against the table, lines without strike advances
    double worstModel = 0;    // against Firefox's own rounding
    size_t longestOnTarget = 0;
    for (size_t i = 0; i < block.lines.size(); ++i) {
      const std::string& line = block.lines[i];
      const double width = measured[b].widths[i];
      const double difference = std::abs(width - block.advanceSum(i));
      if (difference > worst) {
        worst = difference;
        worstLine = i;
      }
      const double model = firefoxLineWidth(firefoxAdvances, line);
      worstModel = std::max(worstModel, std::abs(width - model));
      EXPECT_NEAR(width, model, 0.05) << "line " << i << " (" << line.size() << " glyphs), advances "
                                      << block.advanceSum(i) << " px";
      if (!wholePixels && usesStrikeAdvance(block, line)) continue;  // reported, not held
      worstOutline = std::max(worstOutline, difference);
      if (difference <= target) longestOnTarget = std::max(longestOnTarget, line.size());
      // Each glyph is at most 1/120 px off, so short lines meet the target
      // whatever their text; whole-pixel advances meet it at any length.
      if (wholePixels || line.size() <= 240) {
        EXPECT_LE(difference, target) << "line " << i << " (" << line.size() << " glyphs): firefox " << width
                                      << " px, advances " << block.advanceSum(i) << " px";
      }
    }
    std::printf("firefox %-26s %-10s largest line difference %8.4f px (%zu glyphs), %.4f px without strike "
                "advances, longest line within %.0f px: %zu glyphs; against Firefox's rounding %.4f px; "
                "block height %.0f px, rows x line height %.0f px\n",
                name.c_str(), setUp.c_str(), worst, block.lines[worstLine].size(), worstOutline, target, longestOnTarget,
                worstModel, measured[b].height, rowsHeight);
    if (HasFailure()) {
      std::printf("%s\n", advanceRuleReport(block, measured[b]).c_str());
    }
  }
}

}  // namespace
}  // namespace textoril
