// Lays Windows-1252 text out in a real browser (headless Chromium), styled as
// the HTML export styles it, and compares every line's width with the sum of
// the advances FontFace measured, and the block's height with rows × line
// height. Run under the desktop's fontconfig set-up, and once more under a
// file that forces full hinting (both for us and for the browser).
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "engine/glyph_width_table.h"
#include "engine/line_renderer.h"
#include "fonttext/font_ramp.h"
#include "fonttext/measuring_face.h"
#include "tests/fonttext/line_width_page.h"

namespace textoril {
namespace {

// A photo-like grid: a lit disc on a shaded, textured wall, light edges that
// trimming cuts, one row all white.
PixelGrid photoGrid(int32_t width, int32_t height) {
  PixelGrid grid{width, height, {}};
  std::mt19937 random(7);
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      const double dx = x - width * 0.45, dy = (y - height * 0.5) * 2.0;
      const double r = std::sqrt(dx * dx + dy * dy) / (width * 0.3);
      double grey = r < 1.0 ? 240.0 * (1.0 - r) + 10.0 : 40.0 + 200.0 * x / width;
      grey += std::uniform_int_distribution<int>(-25, 25)(random);
      if (x > width * 0.9 || y == height / 3) grey = 255;
      const auto v = static_cast<uint32_t>(std::clamp(grey, 0.0, 255.0));
      grid.pixels.push_back(v | v << 8 | v << 16);
    }
  }
  return grid;
}

// The text --ramp font writes for the grid in this face: the ramp measured
// from the face, the cells narrowed to it.
std::vector<std::string> fontRampLines(const FontFace& face, Charset charsetChoice, Blank blankChoice,
                                       double& cellWidth) {
  const FontRamp ramp = buildFontRamp(face, glyphWidthTableOf(face), charsetChoice, blankChoice);
  cellWidth = static_cast<double>(ramp.narrowTable.maxAdvance) / kAdvanceUnitsPerPixel;
  const PixelGrid grid = photoGrid(300, 40);
  std::vector<std::string> lines;
  for (const bool trim : {false, true}) {
    ConversionSettings settings;
    settings.charsetChoice = charsetChoice;
    settings.blankChoice = blankChoice;
    settings.trim = trim;
    settings.inkRamp = ramp.built.ramp;
    const LineRenderer renderer(ramp.narrowTable, settings);
    for (int32_t row = 0; row < grid.height; ++row) {
      std::string text;
      renderer.renderRow(grid, row, text);
      lines.push_back(text.substr(0, text.size() - 2));  // without "\r\n"
    }
  }
  return lines;
}

// Runs the browser; empty with a message on failure.
std::vector<MeasuredBlock> layOut(const std::string& page, std::string& error) {
  const std::string dom =
      browserOutput(page, std::string(TEXTORIL_BROWSER_PAGE) + " dom PAGEFILE 120", "chromium", "chromium", error);
  if (!error.empty()) return {};
  const std::string openTag = "<output id=\"result\">";
  const size_t open = dom.find(openTag);
  const size_t close = dom.find("</output>", open);
  if (open == std::string::npos || close == std::string::npos) {
    error = "the page's measurements are missing from the browser's DOM";
    return {};
  }
  return parseLineWidthReport(dom.substr(open + openTag.size(), close - open - openTag.size()));
}

TEST(BrowserLayout, EveryLineIsAsWideAsTheSumOfItsAdvances) {
  std::string setUp;
  std::string error;
  const std::vector<LineBlock> blocks = blocksForThisSetUp(setUp, error);
  ASSERT_FALSE(blocks.empty()) << error;

  const std::vector<MeasuredBlock> measured = layOut(lineWidthPage(blocks), error);
  ASSERT_TRUE(error.empty()) << error;
  ASSERT_EQ(measured.size(), blocks.size());

  for (size_t b = 0; b < blocks.size(); ++b) {
    const LineBlock& block = blocks[b];
    const std::string name = block.name();
    SCOPED_TRACE(name);
    ASSERT_EQ(measured[b].widths.size(), block.lines.size());
    EXPECT_EQ(measured[b].height, static_cast<double>(block.lines.size() * static_cast<size_t>(block.face->lineHeight())));
    // A browser that takes another advance rule than fontconfig's settings
    // ask for is named here, before its lines' widths are listed.
    const std::string rules = advanceRuleReport(block, measured[b]);
    EXPECT_TRUE(rules.empty()) << rules;

    double worst = 0;
    size_t worstLine = 0;
    for (size_t i = 0; i < block.lines.size(); ++i) {
      const double expected = block.advanceSum(i);
      const double difference = std::abs(measured[b].widths[i] - expected);
      if (difference > worst) {
        worst = difference;
        worstLine = i;
      }
      EXPECT_LE(difference, 0.5) << "line " << i << " (" << block.lines[i].size() << " glyphs): browser "
                                 << measured[b].widths[i] << " px, advances " << expected << " px";
    }
    std::printf("%-28s %-22s largest line difference %.4f px (line %zu, %zu glyphs)\n", name.c_str(), setUp.c_str(),
                worst, worstLine, block.lines[worstLine].size());
  }
}

// Text made with the font ramp: its narrowed cells change which glyphs a line
// holds and how many, never their advances; untrimmed lines keep the picture's
// right edge within one narrowed cell.
TEST(BrowserLayout, FontRampTextKeepsItsWidths) {
  const struct {
    FontRequest request;
    int32_t charsetChoice;
    int32_t blankChoice;
  } rampCases[] = {
      {{"Tahoma", 11, 400, false}, 0, 2},  // the SchuelerVZ settings
      {{"Arial", 13, 400, false}, 1, 1},   // the best-result settings
  };
  std::vector<LineBlock> blocks;
  std::vector<double> cellWidths;
  for (const auto& c : rampCases) {
    const auto resolved = resolveFont(c.request);
    ASSERT_TRUE(resolved) << c.request.family;
    LineBlock block;
    block.request = c.request;
    block.resolved = *resolved;
    block.face = FontFace::open(*resolved, c.request.pixelSize);
    ASSERT_TRUE(block.face) << c.request.family;
    double cellWidth = 0;
    block.lines = fontRampLines(*block.face, Charset{c.charsetChoice}, Blank{c.blankChoice}, cellWidth);
    cellWidths.push_back(cellWidth);
    blocks.push_back(std::move(block));
  }

  std::string error;
  const std::vector<MeasuredBlock> measured = layOut(lineWidthPage(blocks), error);
  ASSERT_TRUE(error.empty()) << error;
  ASSERT_EQ(measured.size(), blocks.size());
  for (size_t b = 0; b < blocks.size(); ++b) {
    const LineBlock& block = blocks[b];
    SCOPED_TRACE(block.name() + " font ramp");
    ASSERT_EQ(measured[b].widths.size(), block.lines.size());
    EXPECT_EQ(measured[b].height, static_cast<double>(block.lines.size() * static_cast<size_t>(block.face->lineHeight())));
    double worst = 0;
    for (size_t i = 0; i < block.lines.size(); ++i) {
      const double difference = std::abs(measured[b].widths[i] - block.advanceSum(i));
      worst = std::max(worst, difference);
      EXPECT_LE(difference, 0.5) << "line " << i;
    }
    const size_t untrimmed = block.lines.size() / 2;  // the first half is untrimmed
    const auto [narrowest, widest] =
        std::minmax_element(measured[b].widths.begin(), measured[b].widths.begin() + static_cast<std::ptrdiff_t>(untrimmed));
    EXPECT_LE(*widest - *narrowest, cellWidths[b] + 1.0) << "untrimmed lines' spread";
    std::printf("%-28s font ramp: largest line difference %.4f px, untrimmed spread %.3f px (cell %.3f px)\n",
                block.name().c_str(), worst, *widest - *narrowest, cellWidths[b]);
  }
  if (HasFailure()) {
    const std::string report =
        setUpReport(std::string(TEXTORIL_BROWSER_PAGE) + " dom PAGEFILE 120", "chromium", "chromium");
    ADD_FAILURE() << "how this browser's set-up differs from the table's rules:\n"
                  << (report.empty() ? "in no run of one code" : report);
  }
}

}  // namespace
}  // namespace textoril
