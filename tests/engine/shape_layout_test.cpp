// The shape layout: the dynamic program against trying every glyph sequence,
// the exact widths of its lines, and a whole run on several workers.
#include "engine/shape_layout.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/conversion_run.h"
#include "tests/engine/literal_shape_error.h"
#include "tests/engine/small_glyphs.h"

namespace textoril {
namespace {

using testing::boxGlyph;
using testing::literalShapeError;
using testing::withSpreadPhases;
using testing::kPx;
using testing::resampleAtPhases;
using testing::smallSet;

std::vector<float> randomBand(std::mt19937& random, int32_t width, int32_t height) {
  std::uniform_real_distribution<float> ink(0.0f, 1.0f);
  std::vector<float> band(static_cast<size_t>(width) * static_cast<size_t>(height));
  for (float& v : band) v = ink(random);
  return band;
}

int64_t advanceOf(const ShapeGlyphSet& set, int32_t code) {
  for (const ShapeCandidate& c : set.candidates) {
    if (c.code == code) return c.advance;
  }
  return -1;
}

// Every sequence of candidates that ends within the tolerance, tried in turn.
double bruteForceBest(const ShapeLayout& layout, const ShapeGlyphSet& set, const std::vector<float>& band,
                      int32_t width) {
  const int64_t target = layout.targetUnits(width);
  const int64_t tolerance = layout.endTolerance();
  double best = INFINITY;
  std::vector<int32_t> codes;
  std::function<void(int64_t)> extend = [&](int64_t pen) {
    if (pen >= target - tolerance) best = std::min(best, layout.layoutError(band, width, codes));
    for (const ShapeCandidate& c : set.candidates) {
      if (pen + c.advance > target + tolerance) continue;
      codes.push_back(c.code);
      extend(pen + c.advance);
      codes.pop_back();
    }
  };
  extend(0);
  return best;
}

// The error a layout minimises (ShapeLayout's: the cross term of a phase
// taken from the whole-pixel drawing spread over two columns, each glyph's
// part in float) is the one layoutError counts; on the quarter-pixel lattice
// no sequence of glyphs has less.
TEST(ShapeLayout, DynamicProgramFindsTheCheapestSequenceOnQuarterPixelAdvances) {
  const ShapeGlyphSet set = smallSet(false);
  ConversionSettings settings;
  settings.trim = false;
  std::mt19937 random(7);
  // The product's weights, the tone alone, and a wider blur weighing more.
  for (const ShapeWeights weights : {ShapeWeights{}, ShapeWeights{1.0, 0.0, 0.35}, ShapeWeights{0.5, 3.0, 1.0}}) {
    ShapeGlyphSet weighted = set;
    weighted.weights = weights;
    const ShapeLayout layout(weighted, settings);
    for (const int32_t width : {1, 3, 5}) {
      for (int trial = 0; trial < 4; ++trial) {
        SCOPED_TRACE("shape " + std::to_string(weights.shape) + ", width " + std::to_string(width));
        const std::vector<float> band = randomBand(random, width, set.lineHeight);
        ShapeLayout::Scratch scratch;
        double error = 0.0;
        const std::vector<int32_t> codes = layout.layoutTarget(band, width, scratch, &error);
        EXPECT_NEAR(error, layout.layoutError(band, width, codes), 1e-6);
        EXPECT_NEAR(error, bruteForceBest(layout, weighted, band, width), 1e-6);
      }
    }
  }
}

// Where two paths into one state keep only the cheaper, the layout may miss
// the optimum, but never by much, and its error is the one its glyphs have.
void expectCloseToTheCheapest(const ShapeLayout& layout, const ShapeGlyphSet& set, const std::vector<float>& band,
                              int32_t width) {
  ShapeLayout::Scratch scratch;
  double error = 0.0;
  const std::vector<int32_t> codes = layout.layoutTarget(band, width, scratch, &error);
  EXPECT_NEAR(error, layout.layoutError(band, width, codes), 1e-6);
  const double best = bruteForceBest(layout, set, band, width);
  EXPECT_LE(best, error + 1e-9);
  EXPECT_LE(error, best + 0.1 * std::abs(best) + 0.5);
}

// Finer advances: two paths into one state (here half a pixel, as no
// advance is below that) keep only the cheaper.
TEST(ShapeLayout, FractionalAdvancesStayCloseToTheCheapestSequence) {
  const ShapeGlyphSet set = smallSet(true);
  ConversionSettings settings;
  const ShapeLayout layout(set, settings);
  std::mt19937 random(11);
  for (int trial = 0; trial < 6; ++trial) {
    expectCloseToTheCheapest(layout, set, randomBand(random, 5, set.lineHeight), 5);
  }
}

// Glyphs all at least two pixels wide, so every state's cost is pulled; the
// blank off the lattice, and with `fractional` a glyph too.
ShapeGlyphSet wideSet(bool fractional) {
  ShapeGlyphSet set;
  set.lineHeight = 4;
  set.cellAdvance = 3 * kPx;
  set.candidates.push_back(boxGlyph(' ', 3 * kPx + 28316, 0, 0, 0, 0, 0.0f));  // 3.43 px
  set.candidates.push_back(boxGlyph('l', 2 * kPx, 0, 0, 1, 4, 1.0f));
  set.candidates.push_back(boxGlyph('M', 2 * kPx + kPx / 2, 0, 1, 3, 3, 0.9f, 0x0f0u));
  resampleAtPhases(set.candidates.back());
  set.candidates.push_back(boxGlyph('-', 4 * kPx, -1, 2, 5, 1, 0.8f));
  if (fractional) set.candidates.push_back(boxGlyph('o', 3 * kPx - 4321, 0, 1, 2, 2, 0.7f, 0x5u));
  return set;
}

// Glyphs all at least two pixels wide, on and off the half-pixel lattice:
// each state's cost is pulled from the states its ways in start at, several
// states at once, the off-lattice ways taken only where their pens land.
// Whatever the states' bookkeeping, the error it reports must be the one its
// glyphs have, and close to the cheapest sequence's; with the blank alone
// off the lattice too, and over lines long enough to need several stretches
// of pen positions.
TEST(ShapeLayout, WideGlyphsOnAndOffTheLatticeKeepTheirErrorsAndStayClose) {
  ShapeGlyphSet set = wideSet(true);
  ShapeGlyphSet blankOnly = wideSet(false);
  ConversionSettings settings;
  settings.trim = false;
  std::mt19937 random(13);
  for (const ShapeGlyphSet* glyphs : {&set, &blankOnly}) {
    const ShapeLayout layout(*glyphs, settings);
    for (int trial = 0; trial < 4; ++trial) {
      expectCloseToTheCheapest(layout, *glyphs, randomBand(random, 9, set.lineHeight), 9);
    }
    for (const int32_t width : {150, 400}) {
      const std::vector<float> band = randomBand(random, width, set.lineHeight);
      ShapeLayout::Scratch scratch;
      double error = 0.0;
      const std::vector<int32_t> codes = layout.layoutTarget(band, width, scratch, &error);
      ASSERT_FALSE(codes.empty());
      EXPECT_NEAR(error, layout.layoutError(band, width, codes), 1e-6 * std::max(1.0, std::abs(error)));
    }
  }
}

// A grid of w x (lines x lineHeight) block pixels with a photo-like pattern:
// a dark disc, a gradient, stripes.
PixelGrid blockGrid(int32_t width, int32_t lines, int32_t lineHeight) {
  PixelGrid grid;
  grid.width = width;
  grid.height = lines * lineHeight;
  grid.pixels.resize(static_cast<size_t>(grid.width) * static_cast<size_t>(grid.height));
  for (int32_t y = 0; y < grid.height; ++y) {
    for (int32_t x = 0; x < grid.width; ++x) {
      const double dx = x - grid.width * 0.4;
      const double dy = y - grid.height * 0.5;
      int32_t grey = static_cast<int32_t>(255.0 * x / grid.width);
      if (dx * dx + dy * dy < grid.height * grid.height / 9.0) grey = 20;
      if ((x / 3) % 5 == 0 && y > grid.height * 2 / 3) grey = 0;
      const auto v = static_cast<uint32_t>(std::clamp(grey, 0, 255));
      grid.pixels[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)] = v | v << 8 | v << 16;
    }
  }
  return grid;
}

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end = text.find("\r\n"); end != std::string::npos; end = text.find("\r\n", start)) {
    lines.push_back(text.substr(start, end - start));
    start = end + 2;
  }
  EXPECT_EQ(start, text.size()) << "every line ends in \\r\\n";
  return lines;
}

// Exact sums of the table's advances, fractional ones included, so a browser
// lays each line out as wide as the table says.
TEST(ShapeLayout, EveryUntrimmedLineEndsWithinHalfTheWidestGlyphOfTheBlockWidth) {
  for (const bool fractional : {false, true}) {
    auto set = std::make_shared<ShapeGlyphSet>(smallSet(fractional));
    ConversionSettings settings;
    settings.trim = false;
    settings.shapeGlyphs = set;
    const ShapeLayout layout(*set, settings);
    const PixelGrid grid = blockGrid(53, 9, set->lineHeight);
    ConversionRun run(1);
    std::string text;
    ASSERT_EQ(run.convert(grid, GlyphWidthTable{}, settings, text), Status::Code::ok);
    const std::vector<std::string> lines = linesOf(text);
    ASSERT_EQ(lines.size(), 9u);
    int64_t widest = 0;
    for (const ShapeCandidate& c : set->candidates) widest = std::max<int64_t>(widest, c.advance);
    for (const std::string& line : lines) {
      int64_t sum = 0;
      for (const char byte : line) {
        const int64_t advance = advanceOf(*set, static_cast<uint8_t>(byte));
        ASSERT_GT(advance, 0) << "only candidates are written";
        sum += advance;
      }
      EXPECT_LE(std::abs(sum - int64_t{53} * kPx), widest / 2) << line;
    }
  }
}

TEST(ShapeLayout, TrimCutsTrailingBlanksAndOtherCharsetsDrawNothing) {
  auto set = std::make_shared<ShapeGlyphSet>(smallSet(false));
  PixelGrid white;
  white.width = 20;
  white.height = 2 * set->lineHeight;
  white.pixels.assign(static_cast<size_t>(white.width) * static_cast<size_t>(white.height), 0xffffffu);
  struct Case {
    const char* name;
    bool trim;
    Charset charset;
    bool blanksOnly;  // lines hold blanks only (and are not empty)
  };
  constexpr Charset kNoCharset = static_cast<Charset>(5);
  for (const Case& c : {Case{"trimmed", true, Charset::withSymbols, false},
                        Case{"untrimmed", false, Charset::withSymbols, true}, Case{"no charset", false, kNoCharset, false}}) {
    SCOPED_TRACE(c.name);
    ConversionSettings settings;
    settings.trim = c.trim;
    settings.charsetChoice = c.charset;
    settings.shapeGlyphs = set;
    ConversionRun run(2);
    std::string text;
    ASSERT_EQ(run.convert(white, GlyphWidthTable{}, settings, text), Status::Code::ok);
    if (c.charset == kNoCharset) {
      EXPECT_EQ(text, "");
      continue;
    }
    for (const std::string& line : linesOf(text)) {
      EXPECT_EQ(!line.empty(), c.blanksOnly) << line;
      EXPECT_EQ(line.find_first_not_of(' '), std::string::npos) << line;
    }
  }
}

// Black asks for the densest glyph, and brightness lightens as with the ramps.
TEST(ShapeLayout, BlackTakesTheDensestGlyphAndBrightnessLightens) {
  auto set = std::make_shared<ShapeGlyphSet>(smallSet(false));
  auto layoutOf = [&](uint32_t grey, float brightness) {
    PixelGrid band;
    band.width = 40;
    band.height = set->lineHeight;
    band.pixels.assign(static_cast<size_t>(band.width) * static_cast<size_t>(band.height), grey * 0x010101u);
    ConversionSettings settings;
    settings.brightnessFactor = brightness;
    settings.shapeGlyphs = set;
    ConversionRun run(1);
    std::string text;
    EXPECT_EQ(run.convert(band, GlyphWidthTable{}, settings, text), Status::Code::ok);
    return text;
  };
  // 'l' inks its whole cell: the densest candidate.
  const std::string black = layoutOf(0, 1.0f);
  EXPECT_GE(std::count(black.begin(), black.end(), 'l'), 30) << black;
  auto inkOf = [&](const std::string& text) {
    double ink = 0.0;
    for (const char c : text) {
      if (c == 'l') ink += 4.0;
      if (c == 'M') ink += 0.9 * 9 * (1 + 3 * 0.25) / 4;
      if (c == '-') ink += 0.8 * 3;
    }
    return ink;
  };
  EXPECT_LT(inkOf(layoutOf(110, 1.5f)), inkOf(layoutOf(110, 1.0f)));
  EXPECT_EQ(layoutOf(110, 10.0f), "\r\n");  // lighter than white: nothing left after the trim
}

TEST(ShapeLayout, SameBytesForAnyWorkerCount) {
  auto set = std::make_shared<ShapeGlyphSet>(smallSet(true));
  ConversionSettings settings;
  settings.shapeGlyphs = set;
  const PixelGrid grid = blockGrid(61, 11, set->lineHeight);
  std::string first;
  for (const int32_t workers : {1, 2, 3}) {
    SCOPED_TRACE(workers);
    ConversionRun run(workers);
    std::string text;
    ASSERT_EQ(run.convert(grid, GlyphWidthTable{}, settings, text), Status::Code::ok);
    ASSERT_EQ(linesOf(text).size(), 11u);
    if (workers == 1) first = text;
    EXPECT_EQ(text, first);
  }
}

// The error the layout reports, and layoutError's of any sequence, are the
// literal count of the error's definition (the glyphs drawn into the band,
// the difference blurred and multiplied back, the tones cell by cell) up to
// float rounding: for glyphs on and off the lattices, glyphs reaching out of
// the line box, several weights and bands from one pixel to several stretches wide.
TEST(ShapeLayout, ReportedErrorIsTheLiteralCountOfTheDefinition) {
  struct Case {
    const char* name;
    ShapeGlyphSet set;
    ShapeWeights weights;
  };
  const ShapeWeights wideBlur{0.5, 3.0, 1.0};
  const std::vector<Case> cases = {
      {"quarter pixels", smallSet(false), ShapeWeights{}},
      {"fractional advances", smallSet(true), ShapeWeights{}},
      {"wide glyphs, pulled", wideSet(true), ShapeWeights{}},
      {"wider blur", smallSet(true), wideBlur},
      {"tone alone", wideSet(true), ShapeWeights{1.0, 0.0, 0.35}},
  };
  ConversionSettings settings;
  settings.trim = false;
  std::mt19937 random(17);
  for (const Case& c : cases) {
    ShapeGlyphSet set = withSpreadPhases(c.set);
    set.weights = c.weights;
    const ShapeLayout layout(set, settings);
    for (const int32_t width : {1, 6, 23, 140}) {
      SCOPED_TRACE(std::string(c.name) + ", width " + std::to_string(width));
      const std::vector<float> band = randomBand(random, width, set.lineHeight);
      const double rounding = 1e-5 * (1.0 + width * set.lineHeight);
      ShapeLayout::Scratch scratch;
      double error = 0.0;
      const std::vector<int32_t> codes = layout.layoutTarget(band, width, scratch, &error);
      ASSERT_TRUE(std::isfinite(error));
      EXPECT_NEAR(error, literalShapeError(layout, set, band, width, codes), rounding);
      // Any sequence, ending short of the width or past it.
      std::vector<int32_t> any;
      std::uniform_int_distribution<size_t> pick(0, set.candidates.size() - 1);
      for (int64_t pen = 0; pen < layout.targetUnits(width) - 3 * kPx;) {
        any.push_back(set.candidates[pick(random)].code);
        pen += advanceOf(set, any.back());
      }
      EXPECT_NEAR(layout.layoutError(band, width, any), literalShapeError(layout, set, band, width, any), rounding);
    }
  }
}

// A layout's codes, error and lines, for comparing ways of working them out.
struct LayoutResult {
  std::vector<std::vector<int32_t>> codes;
  std::vector<double> errors;
  std::string text;
  bool operator==(const LayoutResult&) const = default;
};

LayoutResult layOut(const ShapeGlyphSet& set, const ShapeLayoutHooks& hooks, bool* pulls = nullptr) {
  ConversionSettings settings;
  settings.trim = false;
  const ShapeLayout layout(set, settings, hooks);
  if (pulls != nullptr) *pulls = layout.pullsStates();
  LayoutResult result;
  std::mt19937 random(23);
  ShapeLayout::Scratch scratch;
  for (const int32_t width : {5, 9, 64, 150, 401}) {
    double error = 0.0;
    result.codes.push_back(layout.layoutTarget(randomBand(random, width, set.lineHeight), width, scratch, &error));
    result.errors.push_back(error);
  }
  const PixelGrid grid = blockGrid(257, 5, set.lineHeight);
  for (int32_t line = 0; line < layout.lineCount(grid); ++line) layout.renderLine(grid, line, result.text, scratch);
  return result;
}

// Pushing each state's steps forward and pulling each state's cost from its
// ways in keep the first of equal costs alike: the same codes, the same
// error bits, on glyphs on and off the lattice.
TEST(ShapeLayout, PushingAndPullingGiveTheSameBits) {
  for (const bool fractional : {false, true}) {
    SCOPED_TRACE(fractional ? "fractional" : "on the lattice");
    const ShapeGlyphSet set = wideSet(fractional);
    bool pulls = false;
    const LayoutResult pulled = layOut(set, ShapeLayoutHooks{}, &pulls);
    ASSERT_TRUE(pulls) << "every glyph steps far enough to pull";
    const LayoutResult pushed = layOut(set, ShapeLayoutHooks{nullptr, true}, &pulls);
    ASSERT_FALSE(pulls);
    EXPECT_EQ(pulled.codes, pushed.codes);
    EXPECT_EQ(pulled.errors, pushed.errors);  // exact
    EXPECT_EQ(pulled.text, pushed.text);
  }
}

// Every copy of the kernels this processor runs gives the same bytes and
// error bits, pushing and pulling; and a processor that has AVX2 or AVX-512
// finds those copies built in.
TEST(ShapeLayout, EveryKernelCopyGivesTheSameBits) {
  const std::vector<ShapeKernelCopy> copies = availableShapeKernelCopies();
  ASSERT_FALSE(copies.empty());
  EXPECT_EQ(copies.front(), ShapeKernelCopy::generic);
#if defined(__x86_64__)
  const bool avx2Listed = std::find(copies.begin(), copies.end(), ShapeKernelCopy::avx2) != copies.end();
  const bool avx512Listed = std::find(copies.begin(), copies.end(), ShapeKernelCopy::avx512) != copies.end();
  EXPECT_EQ(avx2Listed, __builtin_cpu_supports("avx2") != 0);
  EXPECT_EQ(avx512Listed, __builtin_cpu_supports("avx512f") != 0);
#endif
  EXPECT_EQ(&defaultShapeKernels(), shapeKernelsOf(defaultShapeKernels().copy));
  for (const ShapeGlyphSet& set : {smallSet(true), wideSet(true), smallSet(false)}) {
    for (const bool pushOnly : {false, true}) {
      const LayoutResult generic = layOut(set, ShapeLayoutHooks{shapeKernelsOf(ShapeKernelCopy::generic), pushOnly});
      for (const ShapeKernelCopy copy : copies) {
        SCOPED_TRACE(std::string(shapeKernelCopyName(copy)) + (pushOnly ? ", pushed" : ""));
        const ShapeKernels* kernels = shapeKernelsOf(copy);
        ASSERT_NE(kernels, nullptr);
        ConversionSettings settings;
        EXPECT_EQ(ShapeLayout(set, settings, ShapeLayoutHooks{kernels, pushOnly}).kernelCopy(), copy);
        EXPECT_TRUE(layOut(set, ShapeLayoutHooks{kernels, pushOnly}) == generic);
      }
    }
  }
}

TEST(ShapeLayout, BlockSizeFollowsTheCellsOfTheFontRamp) {
  ShapeGlyphSet set;
  set.lineHeight = 12;
  set.cellAdvance = 3 * kPx + kPx / 3;  // 3.33 px
  EXPECT_EQ(shapeBlockSize(PictureSize{10, 4}, set), (PictureSize{34, 48}));
  EXPECT_EQ(shapeBlockSize(PictureSize{30000, 5000}, set), (PictureSize{kMaxWorkImageSide, kMaxWorkImageSide}));
}

}  // namespace
}  // namespace textoril
