/*
 * Lays a result text out with the table's advances and paints it into a grey or an RGB pixel
 * buffer. Both painters take the same path: the size is measured first, then each row's glyphs are
 * placed by a running pen, and each glyph's pixels are blended into the buffer. They share the row
 * splitting, the placement and the clipping, and differ only in how ink is mixed into a pixel.
 */
#include "fonttext/text_picture.h"

#include <algorithm>
#include <optional>
#include <tuple>
#include <utility>

#include "engine/engine.h"
#include "fonttext/font_face.h"
#include "fonttext/glyph_colours.h"

namespace textoril {

namespace {

// Calls `visit(row, line)` for every row of the text, without its line end.
template <typename Visit>
void forEachRow(std::string_view text, Visit visit) {
  // "a\r\nb" gives rows 0 and 1, while "a\r\n" gives row 0 only, as nothing is left after the line
  // end. An empty text gives no row, and a lone "\r\n" gives one empty row.
  int row = 0;
  while (!text.empty()) {
    const size_t end = text.find("\r\n");
    // For a last row without a line end, `end` is npos and substr takes all that remains.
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

namespace {

// The picture's size: ceil(widest line) x (rows x lineHeight), at least 1 x 1.
std::pair<int, int> pictureSize(std::string_view text, const GlyphWidthTable& table) {
  const int64_t widest = widestLineUnits(text, table);
  // Rounds up to whole pixels: at 65536 units per pixel, 65537 units make a width of 2.
  const int width = std::max<int>(1, static_cast<int>((widest + kAdvanceUnitsPerPixel - 1) / kAdvanceUnitsPerPixel));
  return {width, std::max(1, rowCount(text) * table.lineHeight)};
}

// Calls `visit(byteIndex, glyph, originX, originY)` for every glyph of the
// text, its top-left pixel at (originX, originY).
template <typename Visit>
void forEachGlyph(std::string_view text, const GlyphWidthTable& table, const FontFace& face, Visit visit) {
  constexpr int64_t kQuarter = kAdvanceUnitsPerPixel / 4;
  // A code is drawn at four pen fractions at most: each glyph picture is made once.
  std::vector<std::optional<GlyphImage>> glyphs(256 * 4);
  // The cache has four slots per code, one for each quarter of a pixel, and lives for one drawing
  // only, so it cannot mix glyphs of different faces or tables.
  forEachRow(text, [&](int row, std::string_view line) {
    const int baselineY = row * table.lineHeight + face.baseline();
    // Each line is a view into `text`, so the pointer difference is its byte offset. Line end
    // bytes are counted too, which keeps the index in step with a colour list of one entry per
    // byte.
    const size_t lineStart = static_cast<size_t>(line.data() - text.data());
    int64_t pen = 0;  // 1/65536 px
    for (size_t i = 0; i < line.size(); ++i) {
      const auto code = static_cast<uint8_t>(line[i]);
      // A pen at 30000 snaps to 32768, so the glyph is drawn at half a pixel. A pen at 60000 snaps
      // to 65536, which is fraction 0 of the next pixel.
      const int64_t snapped = (pen + kQuarter / 2) / kQuarter * kQuarter;
      const int32_t fraction = static_cast<int32_t>(snapped % kAdvanceUnitsPerPixel);
      std::optional<GlyphImage>& slot = glyphs[static_cast<size_t>(code) * 4 + static_cast<size_t>(fraction / kQuarter)];
      // With a palette the byte is a slot number, so the glyph is drawn from the slot's character
      // instead of the code.
      if (!slot) {
        slot = table.palette ? face.renderCharacter(table.palette->codePoints[code], fraction)
                             : face.renderGlyph(code, fraction);
      }
      const GlyphImage& glyph = *slot;
      visit(lineStart + i, glyph, static_cast<int>(snapped / kAdvanceUnitsPerPixel) + glyph.left,
            baselineY - glyph.top);
      // The exact pen moves on, not the snapped one, so snapping errors do not add up along a row.
      pen += table.advanceWidth[code];
    }
  });
}

// Calls `paint(pixelIndex, coverage)` for every pixel of the glyph inside the picture.
template <typename Paint>
void paintGlyph(const GlyphImage& glyph, int originX, int originY, int width, int height, Paint paint) {
  for (int y = 0; y < glyph.height; ++y) {
    const int py = originY + y;
    // Glyphs can reach beyond their advance or the line box, so pixels outside the picture are
    // dropped before an index is formed.
    if (py < 0 || py >= height) continue;
    for (int x = 0; x < glyph.width; ++x) {
      const int px = originX + x;
      if (px < 0 || px >= width) continue;
      const int ink = glyph.coverage[static_cast<size_t>(y) * static_cast<size_t>(glyph.width) + static_cast<size_t>(x)];
      if (ink != 0) paint(static_cast<size_t>(py) * static_cast<size_t>(width) + static_cast<size_t>(px), ink);
    }
  }
}

}  // namespace

GreyPicture drawTextPicture(std::string_view windows1252Text, const GlyphWidthTable& table, const FontFace& face) {
  GreyPicture picture;
  std::tie(picture.width, picture.height) = pictureSize(windows1252Text, table);
  // Widened before multiplying, so a large picture does not overflow int.
  picture.pixels.assign(static_cast<size_t>(picture.width) * static_cast<size_t>(picture.height), 255);
  forEachGlyph(windows1252Text, table, face, [&](size_t, const GlyphImage& glyph, int originX, int originY) {
    paintGlyph(glyph, originX, originY, picture.width, picture.height, [&](size_t at, int ink) {
      uint8_t& out = picture.pixels[at];
      // Half ink (128) on white leaves 127, and the same ink again leaves 63.
      out = static_cast<uint8_t>(out * (255 - ink) / 255);  // ink over ink darkens further
    });
  });
  return picture;
}

RgbPicture drawColourTextPicture(std::string_view windows1252Text, const GlyphWidthTable& table,
                                 const FontFace& face, const std::vector<uint16_t>* glyphColours,
                                 bool darkBackground) {
  RgbPicture picture;
  std::tie(picture.width, picture.height) = pictureSize(windows1252Text, table);
  const uint8_t ground = darkBackground ? 0 : 255;
  picture.pixels.assign(static_cast<size_t>(picture.width) * static_cast<size_t>(picture.height) * 3, ground);
  const uint16_t plain = darkBackground ? 0xFFF : 0x000;
  forEachGlyph(windows1252Text, table, face, [&](size_t at, const GlyphImage& glyph, int originX, int originY) {
    // A glyph beyond the end of the colour list falls back to the plain colour.
    const uint16_t colour = glyphColours != nullptr && at < glyphColours->size() ? (*glyphColours)[at] : plain;
    const int rgb[3] = {colourRed(colour), colourGreen(colour), colourBlue(colour)};
    paintGlyph(glyph, originX, originY, picture.width, picture.height, [&](size_t pixel, int ink) {
      uint8_t* out = &picture.pixels[pixel * 3];
      // Mixes ground and glyph colour by coverage, where full ink replaces the pixel. Adding 127
      // rounds to the nearest value instead of down.
      for (int c = 0; c < 3; ++c) out[c] = static_cast<uint8_t>((out[c] * (255 - ink) + rgb[c] * ink + 127) / 255);
    });
  });
  return picture;
}

}  // namespace textoril
