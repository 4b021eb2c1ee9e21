// The shape layout with real fonts' glyphs: the error it reports is the
// literal count of its definition, and every kernel copy, pushing or
// pulling, lays the same lines out.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "engine/shape_layout.h"
#include "fonttext/font_face.h"
#include "fonttext/font_ramp.h"
#include "fonttext/font_resolution.h"
#include "fonttext/measuring_face.h"
#include "fonttext/shape_glyphs.h"
#include "tests/engine/literal_shape_error.h"

namespace textoril {
namespace {

// The fonts the reference conversions use (whatever fontconfig puts in their
// place where one is missing), strikes and outlines.
const FontRequest kFonts[] = {{"Tahoma", 11, 400, false}, {"Arial", 13, 400, false}, {"DejaVu Sans", 12, 700, false}};

std::shared_ptr<const ShapeGlyphSet> glyphsOf(const FontRequest& request, Charset charset) {
  const auto font = resolveFont(request);
  const auto face = font ? FontFace::open(*font, request.pixelSize) : nullptr;
  if (!face) return nullptr;
  const FontRamp ramp = buildFontRamp(*face, glyphWidthTableOf(*face), charset, Blank::space);
  return buildShapeGlyphSet(*face, ramp.narrowTable, charset, Blank::space);
}

// A band with a photo's mix: smooth shading, an edge, noise.
std::vector<float> photoBand(std::mt19937& random, int32_t width, int32_t height) {
  std::uniform_real_distribution<float> noise(-0.1f, 0.1f);
  std::vector<float> band(static_cast<size_t>(width) * static_cast<size_t>(height));
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      const float shade = 0.5f + 0.4f * std::sin(x * 0.11f) * std::cos(y * 0.3f) + (x % 37 < 5 ? 0.3f : 0.0f);
      band[static_cast<size_t>(y * width + x)] = std::clamp(shade + noise(random), 0.0f, 1.0f);
    }
  }
  return band;
}

TEST(ShapeFontError, ReportedErrorIsTheLiteralCountWithRealGlyphs) {
  std::mt19937 random(5);
  for (const FontRequest& request : kFonts) {
    SCOPED_TRACE(request.family);
    const auto glyphs = glyphsOf(request, Charset::withSymbols);
    ASSERT_NE(glyphs, nullptr);
    // The phases as the cross term takes them: the phase-0 drawing spread.
    const ShapeGlyphSet set = testing::withSpreadPhases(*glyphs);
    ConversionSettings settings;
    const ShapeLayout layout(set, settings);
    for (const int32_t width : {17, 90}) {
      const std::vector<float> band = photoBand(random, width, set.lineHeight);
      ShapeLayout::Scratch scratch;
      double error = 0.0;
      const std::vector<int32_t> codes = layout.layoutTarget(band, width, scratch, &error);
      ASSERT_FALSE(codes.empty());
      EXPECT_NEAR(error, testing::literalShapeError(layout, set, band, width, codes),
                  1e-5 * (1.0 + width * set.lineHeight));
    }
  }
}

TEST(ShapeFontError, EveryKernelCopyPushingOrPullingLaysTheSameLinesOut) {
  for (const FontRequest& request : kFonts) {
    for (const Charset charset : {Charset::withSymbols, Charset::lettersAndDigits}) {
      SCOPED_TRACE(request.family + (charset == Charset::withSymbols ? ", symbols" : ", letters"));
      const auto glyphs = glyphsOf(request, charset);
      ASSERT_NE(glyphs, nullptr);
      ConversionSettings settings;
      settings.charsetChoice = charset;
      std::mt19937 random(9);
      const std::vector<float> band = photoBand(random, 700, glyphs->lineHeight);
      std::vector<int32_t> first;
      double firstError = 0.0;
      for (const ShapeKernelCopy copy : availableShapeKernelCopies()) {
        for (const bool pushOnly : {false, true}) {
          SCOPED_TRACE(std::string(shapeKernelCopyName(copy)) + (pushOnly ? ", pushed" : ""));
          const ShapeLayout layout(*glyphs, settings, ShapeLayoutHooks{shapeKernelsOf(copy), pushOnly});
          ShapeLayout::Scratch scratch;
          double error = 0.0;
          const std::vector<int32_t> codes = layout.layoutTarget(band, 700, scratch, &error);
          if (first.empty()) {
            first = codes;
            firstError = error;
          }
          EXPECT_EQ(codes, first);
          EXPECT_EQ(error, firstError);  // exact
        }
      }
    }
  }
}

}  // namespace
}  // namespace textoril
