// Glyph images from a FreeType face, as the desktop's web browsers draw them:
// strike bitmaps where the advance came from the strike, anti-aliased (or, as
// fontconfig says, bi-level) outlines otherwise, each pen snapped to the
// nearest quarter pixel. On a screen with more device pixels per logical
// pixel the glyphs come from the same font opened at the device's em height,
// as a browser draws a page zoomed by the screen's scale, not from the
// logical-size images stretched.
#pragma once

#include <QColor>
#include <QImage>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <unordered_map>

#include "engine/char_palette.h"
#include "ui/glyph_painter.h"

namespace textoril {

class FontFace;

class FreeTypeGlyphPainter final : public GlyphPainter {
 public:
  // Opens the painter's font at an em height in device pixels; null when it cannot.
  using FaceOpener = std::function<std::shared_ptr<const FontFace>(int devicePixelSize)>;

  // `face` may be null: nothing is drawn then. `pixelSize` is its em height
  // in logical pixels. Without an opener, or when it gives nothing, glyphs
  // are drawn from `face` at every scale.
  // With a palette each code is its slot's character (the font's repertoire).
  explicit FreeTypeGlyphPainter(std::shared_ptr<const FontFace> face, int pixelSize = 0, FaceOpener opener = {},
                                std::shared_ptr<const CharPalette> palette = {});

  // Each glyph's image goes to the whole device pixel left of its snapped
  // pen, drawn with the rest as the pen fraction; the baseline is the pen's y
  // rounded to device pixels. Rendered glyphs are kept per scale, code,
  // quarter pixel and colour, so painting a large result renders each at
  // most a few times.
  void drawGlyphs(QPainter& painter, std::span<const unsigned char> codes,
                  std::span<const QPointF> pens) const override;

 private:
  struct Glyph {
    QImage image;  // premultiplied, in the colour it was made for, at its scale; null: no ink
    int left = 0;
    int top = 0;
  };
  // One face at one scale with the glyphs rendered from it.
  struct ScaledFace {
    std::shared_ptr<const FontFace> face;
    double scale = 1.0;
    std::unordered_map<uint64_t, Glyph> cache;
  };
  ScaledFace& faceAt(double scale) const;
  static const Glyph& glyph(ScaledFace& scaled, const CharPalette* palette, unsigned char code, int quarter,
                            QRgb colour);

  int pixelSize_ = 0;
  FaceOpener opener_;
  std::shared_ptr<const CharPalette> palette_;
  mutable std::map<double, ScaledFace> faces_;  // by device pixels per logical pixel
};

}  // namespace textoril
