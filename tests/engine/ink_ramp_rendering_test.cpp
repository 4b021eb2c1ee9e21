// Rendering with a ramp measured from the font instead of the fixed ramps.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>

#include "engine/conversion_run.h"
#include "engine/line_renderer.h"
#include "engine/narrow_cells.h"

namespace textoril {
namespace {

// 19 ink characters (20 levels with the blank), densest first.
constexpr char kRampCodes[] = "$@#MBW8&%QHX/0*+=;:";

InkRamp measuredRamp() {
  InkRamp ramp;
  for (const char c : std::string(kRampCodes)) ramp.inkCodes[static_cast<size_t>(ramp.inkCount++)] = static_cast<uint8_t>(c);
  return ramp;
}

// A grey pixel of this channel sum; the top byte must be ignored.
uint32_t grey(int32_t channelSum) {
  const auto each = static_cast<uint32_t>(channelSum / 3);
  const auto rest = static_cast<uint32_t>(channelSum % 3);
  return (each + (rest > 0 ? 1 : 0)) | (each + (rest > 1 ? 1 : 0)) << 8 | each << 16 | 0x5A000000u;
}

PixelGrid noiseGrid(int32_t width, int32_t height, uint32_t seed) {
  std::mt19937 random(seed);
  PixelGrid grid{width, height, {}};
  for (int32_t i = 0; i < width * height; ++i) grid.pixels.push_back(static_cast<uint32_t>(random()));
  return grid;
}

// Proportional widths 3..11 with the ramp's characters 4..9 wide, the
// widest glyph (14) outside the ramp.
GlyphWidthTable proportionalFont() {
  GlyphWidthTable table;
  for (int code = 1; code < 256; ++code) table.advanceWidth[static_cast<size_t>(code)] = 3 + (code * 7) % 9;
  for (const char c : std::string(kRampCodes)) table.advanceWidth[static_cast<unsigned char>(c)] = 4 + (c % 6);
  table.advanceWidth['W'] = 9;
  table.advanceWidth[0xC6] = 14;
  table.advanceWidth[' '] = 3;
  table.maxAdvance = 14;
  table.lineHeight = 12;
  table.cellAspect = static_cast<float>(14.0 / 12.0);
  return table;
}

// The row rule written out one pixel and one copy at a time, the level taken
// as the nearest of t x inkCount, t the value's tone 3x^2 - 2x^3 at
// x = value / 765 (no value lies exactly between two levels).
std::string literalRow(const PixelGrid& grid, int32_t r, const GlyphWidthTable& table, const ConversionSettings& settings) {
  const InkRamp& ramp = settings.inkRamp;
  const int blank = blankCharacter(settings.blankChoice);
  std::string row;
  size_t lastInk = 0;
  int64_t running = 0;
  for (int32_t c = 0; c < grid.width; ++c) {
    const uint32_t pixel = grid.at(r, c);
    const int sum = static_cast<int>((pixel & 0xff) + ((pixel >> 8) & 0xff) + ((pixel >> 16) & 0xff));
    const double value = std::nearbyint(sum * static_cast<double>(settings.brightnessFactor));
    const double x = std::min(value, 765.0) / 765.0;
    const long level = std::lround(x * x * (3.0 - 2.0 * x) * ramp.inkCount);
    const bool ink = level < ramp.inkCount;
    const int code = ink ? ramp.inkCodes[static_cast<size_t>(level)] : blank;
    do {
      row.push_back(static_cast<char>(code));
      running += table.advanceWidth[static_cast<size_t>(code)];
      if (ink) lastInk = row.size();
    } while (running < static_cast<int64_t>(c) * table.maxAdvance);
  }
  if (settings.trim) row.resize(lastInk);
  return row + "\r\n";
}

ConversionSettings rampSettings(float brightness, int32_t blankChoice, bool trim) {
  ConversionSettings settings;
  settings.brightnessFactor = brightness;
  settings.charsetChoice = Charset::withSymbols;
  settings.blankChoice = Blank{blankChoice};
  settings.trim = trim;
  settings.inkRamp = measuredRamp();
  return settings;
}

TEST(InkRampRendering, DarkToDenseInkAcrossTheWholeRange) {
  GlyphWidthTable equal;
  equal.advanceWidth.fill(7);
  equal.maxAdvance = 7;
  PixelGrid grid{766, 1, {}};
  for (int32_t sum = 0; sum <= 765; ++sum) grid.pixels.push_back(grey(sum));
  std::string text;
  const LineRenderer renderer(equal, rampSettings(1.0f, 2, 0));
  renderer.renderRow(grid, 0, text);
  ASSERT_EQ(text.size(), 768u);
  EXPECT_EQ(text.front(), '$');           // black: the densest ink
  EXPECT_EQ(text[765], '_');              // white: the blank
  EXPECT_EQ(text[74], '$');               // 19 x t(74 / 765) = 0.499
  EXPECT_EQ(text[75], '@');               // 0.513: the next level
  EXPECT_EQ(text[690], ':');              // 18.487: still the lightest ink
  EXPECT_EQ(text[691], '_');              // 18.501: nearer the blank
  // Every level is used, in ramp order.
  std::string seen;
  for (size_t i = 0; i < 766; ++i) {
    if (seen.empty() || seen.back() != text[i]) seen.push_back(text[i]);
  }
  EXPECT_EQ(seen, std::string(kRampCodes) + "_");

  // The brightness factor applies first: with 2 a channel sum from 346 up
  // (value 692) is blank, and so is everything beyond white.
  const LineRenderer bright(equal, rampSettings(2.0f, 0, 0));
  EXPECT_EQ(bright.cellFor(345).code, ':');
  EXPECT_TRUE(bright.cellFor(345).ink);
  EXPECT_EQ(bright.cellFor(346).code, ' ');
  EXPECT_FALSE(bright.cellFor(346).ink);
  EXPECT_EQ(bright.cellFor(765).code, ' ');
  // Without a measured ramp the fixed one still applies.
  ConversionSettings fixed = rampSettings(1.0f, 0, 0);
  fixed.inkRamp = InkRamp{};
  EXPECT_EQ(LineRenderer(equal, fixed).cellFor(0).code, '#');
}

TEST(InkRampRendering, RepeatsAndTrimsAsTheRowRuleSays) {
  const GlyphWidthTable font = proportionalFont();
  PixelGrid grid = noiseGrid(57, 6, 3);
  // Light ends, so trimming has blanks to cut; one row all white.
  for (int32_t c = 40; c < 57; ++c) grid.pixels[static_cast<size_t>(2 * 57 + c)] = 0xffffff;
  for (int32_t c = 0; c < 57; ++c) grid.pixels[static_cast<size_t>(4 * 57 + c)] = 0xffffff;

  for (const bool narrow : {false, true}) {
    for (const int32_t trim : {0, 1}) {
      for (const float brightness : {1.0f, 1.37f, 0.55f}) {
        const ConversionSettings settings = rampSettings(brightness, 0, trim);
        const GlyphWidthTable table = narrow ? narrowCellTable(font, settings.inkRamp, Blank{0}) : font;
        const LineRenderer renderer(table, settings);
        for (int32_t r = 0; r < grid.height; ++r) {
          std::string text;
          renderer.renderRow(grid, r, text);
          EXPECT_EQ(text, literalRow(grid, r, table, settings))
              << "row " << r << " narrow " << narrow << " trim " << trim << " brightness " << brightness;
        }
      }
    }
  }
  const ConversionSettings settings = rampSettings(1.0f, 0, 1);
  std::string white;
  LineRenderer(narrowCellTable(font, settings.inkRamp, Blank{0}), settings).renderRow(grid, 4, white);
  EXPECT_EQ(white, "\r\n");
}

TEST(InkRampRendering, SameTextForAnyWorkerCount) {
  const GlyphWidthTable font = proportionalFont();
  const PixelGrid grid = noiseGrid(83, 31, 9);
  const ConversionSettings settings = rampSettings(1.1f, 1, 1);
  const GlyphWidthTable table = narrowCellTable(font, settings.inkRamp, settings.blankChoice);
  ASSERT_EQ(table.maxAdvance, 9);

  std::string expected;
  for (int32_t r = 0; r < grid.height; ++r) expected += literalRow(grid, r, table, settings);
  for (const int32_t workers : {1, 3}) {
    ConversionRun run(workers);
    std::string text;
    ASSERT_EQ(run.convert(grid, table, settings, text), Status::Code::ok);
    EXPECT_EQ(text, expected) << workers << " workers";
  }
}

}  // namespace
}  // namespace textoril
