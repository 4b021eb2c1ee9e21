/*
 * Splits the text into lines, sizes the picture from them and multiplies each glyph's coverage
 * into a white image. Advances are summed in whole units and rounded only when a glyph is placed,
 * so rounding errors do not build up along a line.
 */
#include "bench/quality/text_drawing.h"

#include <algorithm>
#include <vector>

namespace textoril::quality {
namespace {

// The views point into `text`, which must outlive them. A closing line end adds no empty line:
// "a\n" gives one line, "a\n\nb" three.
std::vector<std::string_view> splitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

int64_t lineAdvance(std::string_view line, const GlyphSource& glyphs) {
  int64_t running = 0;
  // The cast keeps bytes from 128 up from becoming negative codes where char is signed.
  for (const char c : line) running += glyphs.advance(static_cast<unsigned char>(c));
  return running;
}

}  // namespace

GreyImage drawText(std::string_view text, const GlyphSource& glyphs, int32_t width) {
  const std::vector<std::string_view> lines = splitLines(text);
  if (width <= 0) {
    int64_t widest = 0;
    for (const std::string_view line : lines) widest = std::max(widest, lineAdvance(line, glyphs));
    // Rounds up, so a last partial pixel still gets a column.
    width = static_cast<int32_t>((widest + kAdvanceUnitsPerPixel - 1) / kAdvanceUnitsPerPixel);
  }
  const int32_t lineHeight = std::max(glyphs.lineHeight(), 0);
  GreyImage image(std::max(width, 0), static_cast<int32_t>(lines.size()) * lineHeight, 1.0f);

  for (size_t row = 0; row < lines.size(); ++row) {
    const int32_t baseline = static_cast<int32_t>(row) * lineHeight + glyphs.ascent();
    int64_t running = 0;
    for (const char c : lines[row]) {
      const int32_t code = static_cast<unsigned char>(c);
      const auto penX = static_cast<int32_t>((running + kAdvanceUnitsPerPixel / 2) / kAdvanceUnitsPerPixel);
      // Added before the glyph is looked up, so a character without a bitmap still moves the pen.
      running += glyphs.advance(code);
      const std::optional<GlyphCoverage> glyph = glyphs.glyph(code);
      if (!glyph || glyph->bytes == nullptr) continue;
      for (int32_t gy = 0; gy < glyph->height; ++gy) {
        const int32_t y = baseline - glyph->top + gy;
        if (y < 0 || y >= image.height) continue;
        const uint8_t* coverage = glyph->bytes + static_cast<ptrdiff_t>(gy) * glyph->stride;
        for (int32_t gx = 0; gx < glyph->width; ++gx) {
          const int32_t x = penX + glyph->left + gx;
          if (x < 0 || x >= image.width || coverage[gx] == 0) continue;
          // Two coverages of 128 leave about 0.25 of the white, and no overlap can go below 0.
          image.at(x, y) *= 1.0f - static_cast<float>(coverage[gx]) / 255.0f;
        }
      }
    }
  }
  return image;
}

}  // namespace textoril::quality
