#include "ui/freetype_glyph_painter.h"

#include <QPainter>

#include <cmath>

#include "engine/engine.h"
#include "fonttext/font_face.h"

namespace textoril {

namespace {
constexpr int kPenSteps = 4;  // the browser's pen positions: quarter pixels
}  // namespace

FreeTypeGlyphPainter::FreeTypeGlyphPainter(std::shared_ptr<const FontFace> face) : face_(std::move(face)) {}

const FreeTypeGlyphPainter::Glyph& FreeTypeGlyphPainter::glyph(unsigned char code, int quarter, QRgb colour) const {
  const uint64_t key = (static_cast<uint64_t>(colour) << 16) | (static_cast<uint64_t>(quarter) << 8) | code;
  const auto found = cache_.find(key);
  if (found != cache_.end()) return found->second;

  const GlyphImage rendered = face_->renderGlyph(code, quarter * (kAdvanceUnitsPerPixel / kPenSteps));
  Glyph made;
  made.left = rendered.left;
  made.top = rendered.top;
  if (rendered.width > 0 && rendered.height > 0) {
    made.image = QImage(rendered.width, rendered.height, QImage::Format_ARGB32_Premultiplied);
    const int alpha = qAlpha(colour);
    for (int y = 0; y < rendered.height; ++y) {
      auto* row = reinterpret_cast<QRgb*>(made.image.scanLine(y));
      const uint8_t* coverage = rendered.coverage.data() + static_cast<size_t>(y) * static_cast<size_t>(rendered.width);
      for (int x = 0; x < rendered.width; ++x) {
        const int a = coverage[x] * alpha / 255;
        row[x] = qRgba(qRed(colour) * a / 255, qGreen(colour) * a / 255, qBlue(colour) * a / 255, a);
      }
    }
  }
  return cache_.emplace(key, std::move(made)).first->second;
}

void FreeTypeGlyphPainter::drawGlyphs(QPainter& painter, std::span<const unsigned char> codes,
                                      std::span<const QPointF> pens) const {
  if (!face_) return;
  const QRgb colour = painter.pen().color().rgba();
  for (size_t i = 0; i < codes.size(); ++i) {
    const double snapped = std::round(pens[i].x() * kPenSteps);
    const double whole = std::floor(snapped / kPenSteps);
    const int quarter = static_cast<int>(snapped - whole * kPenSteps);
    const Glyph& drawn = glyph(codes[i], quarter, colour);
    if (drawn.image.isNull()) continue;
    const double baseline = std::round(pens[i].y());
    painter.drawImage(QPointF(whole + drawn.left, baseline - drawn.top), drawn.image);
  }
}

}  // namespace textoril
