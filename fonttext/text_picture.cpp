#include "fonttext/text_picture.h"

#include <algorithm>
#include <optional>

#include "engine/engine.h"
#include "fonttext/font_face.h"

namespace textoril {

namespace {

// Calls `visit(row, line)` for every row of the text, without its line end.
template <typename Visit>
void forEachRow(std::string_view text, Visit visit) {
  int row = 0;
  while (!text.empty()) {
    const size_t end = text.find("\r\n");
    visit(row++, text.substr(0, end));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 2);
  }
}

int rowCount(std::string_view text) {
  int rows = 0;
  forEachRow(text, [&](int, std::string_view) { ++rows; });
  return rows;
}

int64_t lineUnits(std::string_view line, const GlyphWidthTable& table) {
  int64_t sum = 0;
  for (const char byte : line) sum += table.advanceWidth[static_cast<uint8_t>(byte)];
  return sum;
}

}  // namespace

int64_t widestLineUnits(std::string_view windows1252Text, const GlyphWidthTable& table) {
  int64_t widest = 0;
  forEachRow(windows1252Text, [&](int, std::string_view line) { widest = std::max(widest, lineUnits(line, table)); });
  return widest;
}

GreyPicture drawTextPicture(std::string_view windows1252Text, const GlyphWidthTable& table, const FontFace& face) {
  GreyPicture picture;
  const int64_t widest = widestLineUnits(windows1252Text, table);
  picture.width = std::max<int>(1, static_cast<int>((widest + kAdvanceUnitsPerPixel - 1) / kAdvanceUnitsPerPixel));
  picture.height = std::max(1, rowCount(windows1252Text) * table.lineHeight);
  picture.pixels.assign(static_cast<size_t>(picture.width) * static_cast<size_t>(picture.height), 255);

  constexpr int64_t kQuarter = kAdvanceUnitsPerPixel / 4;
  // A code is drawn at four pen fractions at most: each glyph picture is made once.
  std::vector<std::optional<GlyphImage>> glyphs(256 * 4);
  forEachRow(windows1252Text, [&](int row, std::string_view line) {
    const int baselineY = row * table.lineHeight + face.baseline();
    int64_t pen = 0;  // 1/65536 px
    for (const char byte : line) {
      const auto code = static_cast<uint8_t>(byte);
      const int64_t snapped = (pen + kQuarter / 2) / kQuarter * kQuarter;
      const int32_t fraction = static_cast<int32_t>(snapped % kAdvanceUnitsPerPixel);
      std::optional<GlyphImage>& slot = glyphs[static_cast<size_t>(code) * 4 + static_cast<size_t>(fraction / kQuarter)];
      if (!slot) slot = face.renderGlyph(code, fraction);
      const GlyphImage& glyph = *slot;
      const int originX = static_cast<int>(snapped / kAdvanceUnitsPerPixel) + glyph.left;
      const int originY = baselineY - glyph.top;
      for (int y = 0; y < glyph.height; ++y) {
        const int py = originY + y;
        if (py < 0 || py >= picture.height) continue;
        for (int x = 0; x < glyph.width; ++x) {
          const int px = originX + x;
          if (px < 0 || px >= picture.width) continue;
          const int ink = glyph.coverage[static_cast<size_t>(y) * static_cast<size_t>(glyph.width) + static_cast<size_t>(x)];
          uint8_t& out = picture.pixels[static_cast<size_t>(py) * static_cast<size_t>(picture.width) + static_cast<size_t>(px)];
          out = static_cast<uint8_t>(out * (255 - ink) / 255);  // ink over ink darkens further
        }
      }
      pen += table.advanceWidth[code];
    }
  });
  return picture;
}

}  // namespace textoril
