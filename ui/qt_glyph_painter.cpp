/*
 * Looks up the glyph indexes for a font once, at construction, then draws each request as at most
 * two glyph runs, one per face. The fromStrike_ bit of a code picks its face, so no code is drawn
 * from both.
 */
#include "ui/qt_glyph_painter.h"

#include <QGlyphRun>
#include <QPainter>

#include "fonttext/windows1252.h"

namespace textoril {

QtGlyphPainter::Face QtGlyphPainter::faceOf(const QFont& font) {
  Face face{QRawFont::fromFont(font), {}};
  if (!face.rawFont.isValid()) return face;
  // Code 0 is not looked up and keeps glyph index 0, as does a code for which the font returns no
  // index.
  for (int code = 1; code < 256; ++code) {
    const QChar character(windows1252ToUnicode(static_cast<unsigned char>(code)));
    const QList<quint32> indexes = face.rawFont.glyphIndexesForString(QString(character));
    if (!indexes.isEmpty()) face.glyphIndex[static_cast<size_t>(code)] = indexes.front();
  }
  return face;
}

QtGlyphPainter::QtGlyphPainter(const QFont& font, const std::bitset<256>& fromStrike)
    : outline_(faceOf(font)), fromStrike_(fromStrike) {
  // Without strike codes strike_ keeps its default, invalid raw font, which drawGlyphs skips.
  if (fromStrike_.none()) return;
  QFont bitmapFont = font;
  bitmapFont.setStyleStrategy(QFont::StyleStrategy(font.styleStrategy() | QFont::NoAntialias));
  strike_ = faceOf(bitmapFont);
}

void QtGlyphPainter::drawGlyphs(QPainter& painter, std::span<const unsigned char> codes,
                                std::span<const QPointF> pens) const {
  for (const bool strike : {false, true}) {
    const Face& face = strike ? strike_ : outline_;
    if (!face.rawFont.isValid()) continue;
    QList<quint32> indexes;
    QList<QPointF> positions;
    // Codes and pens are read with the same index, so pens needs at least as many entries as
    // codes.
    for (size_t i = 0; i < codes.size(); ++i) {
      if (fromStrike_.test(codes[i]) != strike) continue;
      indexes.append(face.glyphIndex[codes[i]]);
      positions.append(pens[i]);
    }
    if (indexes.isEmpty()) continue;
    QGlyphRun run;
    run.setRawFont(face.rawFont);
    run.setGlyphIndexes(indexes);
    run.setPositions(positions);
    painter.drawGlyphRun(QPointF(0, 0), run);
  }
}

}  // namespace textoril
