/*
 * Measures how much of its line cell a glyph inks. inkPixels sums a bitmap, inkShare divides that
 * sum by the cell's area, and measureInkShares does both for a list of codes, using up each bitmap
 * before it asks the caller's source for the next, since a view need only last until then.
 */
#include "fonttext/ink_share.h"

namespace textoril {

double inkPixels(const GlyphCoverage& glyph) {
  if (glyph.width <= 0 || glyph.height <= 0 || glyph.bytes == nullptr) return 0.0;
  uint64_t total = 0;
  for (int32_t r = 0; r < glyph.height; ++r) {
    const uint8_t* row = glyph.bytes + static_cast<ptrdiff_t>(r) * glyph.stride;
    for (int32_t c = 0; c < glyph.width; ++c) total += row[c];
  }
  return static_cast<double>(total) / 255.0;
}

double inkShare(const GlyphCoverage& glyph, int64_t advance, int64_t advanceUnitsPerPixel, int32_t lineHeight) {
  if (advance <= 0 || advanceUnitsPerPixel <= 0 || lineHeight <= 0) return 0.0;
  // Divided as doubles to keep the fraction: an advance of 425984 at 65536 units is 6.5 px, times
  // a 13 px line gives 84.5.
  const double cellArea = static_cast<double>(advance) / static_cast<double>(advanceUnitsPerPixel) * lineHeight;
  return inkPixels(glyph) / cellArea;
}

std::array<double, 256> measureInkShares(std::span<const int32_t> codes, const std::array<int32_t, 256>& advances,
                                         int64_t advanceUnitsPerPixel, int32_t lineHeight,
                                         const GlyphCoverageSource& glyphOf) {
  std::array<double, 256> shares{};
  for (const int32_t code : codes) {
    // The code indexes both 256-entry arrays below.
    if (code < 0 || code > 255) continue;
    const std::optional<GlyphCoverage> glyph = glyphOf(code);
    if (!glyph) continue;
    shares[static_cast<size_t>(code)] =
        inkShare(*glyph, advances[static_cast<size_t>(code)], advanceUnitsPerPixel, lineHeight);
  }
  return shares;
}

}  // namespace textoril
