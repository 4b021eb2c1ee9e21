// Glyph images from a FreeType face, as the desktop's web browsers draw them:
// strike bitmaps where the advance came from the strike, anti-aliased (or, as
// fontconfig says, bi-level) outlines otherwise, each pen snapped to the
// nearest quarter pixel.
#pragma once

#include <QColor>
#include <QImage>

#include <cstdint>
#include <memory>
#include <unordered_map>

#include "ui/glyph_painter.h"

namespace textoril {

class FontFace;

class FreeTypeGlyphPainter final : public GlyphPainter {
 public:
  // `face` may be null: nothing is drawn then.
  explicit FreeTypeGlyphPainter(std::shared_ptr<const FontFace> face);

  // Each glyph's image goes to the whole pixel left of its snapped pen, drawn
  // with the rest as the pen fraction; the baseline is the pen's y rounded.
  // Rendered glyphs are kept per code, quarter pixel and colour, so painting
  // a large result renders each at most a few times.
  void drawGlyphs(QPainter& painter, std::span<const unsigned char> codes,
                  std::span<const QPointF> pens) const override;

 private:
  struct Glyph {
    QImage image;  // premultiplied, in the colour it was made for; null: no ink
    int left = 0;
    int top = 0;
  };
  const Glyph& glyph(unsigned char code, int quarter, QRgb colour) const;

  std::shared_ptr<const FontFace> face_;
  mutable std::unordered_map<uint64_t, Glyph> cache_;
};

}  // namespace textoril
