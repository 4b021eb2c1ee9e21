// How much of its cell a glyph inks: the coverage of its drawn bitmap summed,
// over the area of the cell it occupies in a line of text.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>

namespace textoril {

// One glyph's 8-bit coverage bitmap as drawn (0 no ink .. 255 full ink), not
// owned. Row r starts at bytes + r x stride (a negative stride walks upwards).
// left and top place it against the pen on the baseline: its left column
// lies `left` pixels right of the pen, its top row `top` pixels above the
// baseline. An empty bitmap (width or height 0) draws nothing.
struct GlyphCoverage {
  int32_t width = 0;
  int32_t height = 0;
  ptrdiff_t stride = 0;
  const uint8_t* bytes = nullptr;
  int32_t left = 0;
  int32_t top = 0;
};

// The coverage of all the bitmap's pixels summed and divided by 255: the
// glyph's ink in pixels.
double inkPixels(const GlyphCoverage& glyph);

// The share of its cell that a glyph inks: inkPixels over (advance in pixels
// x lineHeight). All of the glyph's ink counts, also what it draws outside
// its advance or above and below the line: a browser draws that ink too, and
// on average it darkens the picture as much there as inside the cell. So the
// placement (bearings, ascent) does not enter, and the share may exceed 1.
// advance is in units of 1/advanceUnitsPerPixel px. A glyph without a
// positive advance or line height occupies no cell and gets 0.
double inkShare(const GlyphCoverage& glyph, int64_t advance, int64_t advanceUnitsPerPixel, int32_t lineHeight);

// Gives the glyph of an 8-bit code as it is drawn, or nothing when it draws
// nothing. The view must stay valid until the source is called again.
using GlyphCoverageSource = std::function<std::optional<GlyphCoverage>(int32_t code)>;

// The ink share of each code in `codes` (0..255; others are skipped), with
// the advances of a width table (by code, 1/advanceUnitsPerPixel px). Codes
// not asked for, and codes the source draws nothing for, have share 0.
std::array<double, 256> measureInkShares(std::span<const int32_t> codes, const std::array<int32_t, 256>& advances,
                                         int64_t advanceUnitsPerPixel, int32_t lineHeight,
                                         const GlyphCoverageSource& glyphOf);

}  // namespace textoril
