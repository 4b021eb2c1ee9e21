#include "ui/qt_glyph_painter.h"

#include <QGlyphRun>
#include <QPainter>

#include "ui/windows1252.h"

namespace textoril {

QtGlyphPainter::QtGlyphPainter(const QFont& font) : rawFont_(QRawFont::fromFont(font)) {
  if (!rawFont_.isValid()) return;
  for (int code = 1; code < 256; ++code) {
    const QChar character(windows1252ToUnicode(static_cast<unsigned char>(code)));
    const QList<quint32> indexes = rawFont_.glyphIndexesForString(QString(character));
    if (!indexes.isEmpty()) glyphIndex_[static_cast<size_t>(code)] = indexes.front();
  }
}

void QtGlyphPainter::drawGlyphs(QPainter& painter, std::span<const unsigned char> codes,
                                std::span<const QPointF> pens) const {
  if (!rawFont_.isValid() || codes.empty()) return;
  QList<quint32> indexes;
  QList<QPointF> positions;
  indexes.reserve(static_cast<qsizetype>(codes.size()));
  positions.reserve(static_cast<qsizetype>(codes.size()));
  for (size_t i = 0; i < codes.size(); ++i) {
    indexes.append(glyphIndex_[codes[i]]);
    positions.append(pens[i]);
  }
  QGlyphRun run;
  run.setRawFont(rawFont_);
  run.setGlyphIndexes(indexes);
  run.setPositions(positions);
  painter.drawGlyphRun(QPointF(0, 0), run);
}

}  // namespace textoril
