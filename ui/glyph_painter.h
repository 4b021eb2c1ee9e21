// Where the preview's glyph images come from: the FreeType face the table was
// measured with, or a test's stand-in. The preview decides every position; a
// glyph painter only puts the image of each code at the pen position it is given.
#pragma once

#include <QPointF>

#include <span>

class QPainter;

namespace textoril {

class GlyphPainter {
 public:
  virtual ~GlyphPainter() = default;

  // Draws codes[i] (Windows-1252) with its pen at pens[i], the origin on the
  // baseline, in the painter's pen colour. Both spans have the same length.
  // Nothing is laid out: no kerning, no shaping, no tab stops.
  virtual void drawGlyphs(QPainter& painter, std::span<const unsigned char> codes,
                          std::span<const QPointF> pens) const = 0;
};

}  // namespace textoril
