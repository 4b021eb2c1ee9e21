/*
 * Draws a code's character with QPainter on a white canvas, cuts out the box that holds ink and
 * keeps it as coverage. Each code is drawn once, on first request, and later calls return a
 * pointer into the cached drawing. Advances and line height come from the width table, but the
 * ascent comes from Qt's metrics.
 */
#include "bench/quality/qt_glyph_source.h"

#include <QFontMetrics>
#include <QImage>
#include <QPainter>

#include <algorithm>

#include "fonttext/windows1252.h"

namespace textoril::quality {

QtGlyphSource::QtGlyphSource(const QFont& font, const GlyphWidthTable& table, int64_t tableUnitsPerPixel)
    : font_(font), lineHeight_(table.lineHeight), ascent_(QFontMetrics(font).ascent()) {
  for (size_t code = 0; code < 256; ++code) {
    // Multiplying before dividing keeps the precision; what is left of a unit is cut off.
    advances_[code] = static_cast<int64_t>(table.advanceWidth[code]) * kSourceUnitsPerPixel / tableUnitsPerPixel;
  }
}

int64_t QtGlyphSource::advance(int32_t code) const { return advances_[static_cast<size_t>(code & 0xff)]; }

std::optional<GlyphCoverage> QtGlyphSource::glyph(int32_t code) const {
  std::optional<Drawn>& slot = drawn_[static_cast<size_t>(code & 0xff)];
  if (!slot) slot = draw(code & 0xff);
  if (slot->width == 0) return std::nullopt;
  return GlyphCoverage{slot->width, slot->height, slot->width, slot->coverage.data(), slot->left, slot->top};
}

QtGlyphSource::Drawn QtGlyphSource::draw(int32_t code) const {
  Drawn drawn;
  if (code == 0) return drawn;
  const QFontMetrics metrics(font_);
  // The margin leaves room for ink that reaches left of the pen or beyond the font's ascent and
  // descent.
  const int pad = metrics.height() + 4;
  const int width = metrics.maxWidth() + 3 * pad;
  const int height = metrics.height() + 2 * pad;
  QImage image(width, height, QImage::Format_Grayscale8);
  image.fill(255);
  {
    // The inner block ends the painter before the pixels are read.
    QPainter painter(&image);
    painter.setFont(font_);
    painter.setPen(Qt::black);
    painter.drawText(QPoint(pad, pad + ascent_), QString(QChar(windows1252ToUnicode(static_cast<unsigned char>(code)))));
  }
  int minX = width, minY = height, maxX = -1, maxY = -1;
  for (int y = 0; y < height; ++y) {
    const uchar* row = image.constScanLine(y);
    for (int x = 0; x < width; ++x) {
      if (row[x] == 255) continue;
      minX = std::min(minX, x);
      maxX = std::max(maxX, x);
      minY = std::min(minY, y);
      maxY = std::max(maxY, y);
    }
  }
  // No pixel was darker than white, as for a space; the empty drawing is cached too, with width 0.
  if (maxX < 0) return drawn;
  drawn.width = maxX - minX + 1;
  drawn.height = maxY - minY + 1;
  drawn.left = minX - pad;
  // Counted upwards from the baseline: with pad 20 and ascent 12 the baseline is row 32, so ink
  // starting at row 23 gives top 9.
  drawn.top = pad + ascent_ - minY;
  drawn.coverage.resize(static_cast<size_t>(drawn.width) * static_cast<size_t>(drawn.height));
  for (int y = 0; y < drawn.height; ++y) {
    const uchar* row = image.constScanLine(minY + y);
    for (int x = 0; x < drawn.width; ++x) {
      // Turns grey into ink: black 0 becomes coverage 255.
      drawn.coverage[static_cast<size_t>(y * drawn.width + x)] = static_cast<uint8_t>(255 - row[minX + x]);
    }
  }
  return drawn;
}

}  // namespace textoril::quality
