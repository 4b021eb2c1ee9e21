#include "ui/freetype_glyph_painter.h"

#include <QPaintDevice>
#include <QPainter>
#include <QTransform>

#include <cmath>

#include "engine/engine.h"
#include "fonttext/font_face.h"
#include "fonttext/font_size.h"

namespace textoril {

namespace {
constexpr int kPenSteps = 4;  // the browser's pen positions: quarter pixels
}  // namespace

FreeTypeGlyphPainter::FreeTypeGlyphPainter(std::shared_ptr<const FontFace> face, int pixelSize, FaceOpener opener)
    : pixelSize_(pixelSize), opener_(std::move(opener)) {
  faces_[1.0].face = std::move(face);
}

FreeTypeGlyphPainter::ScaledFace& FreeTypeGlyphPainter::faceAt(double scale) const {
  const auto found = faces_.find(scale);
  if (found != faces_.end()) return found->second;
  ScaledFace& logical = faces_.at(1.0);
  const long devicePixelSize = std::lround(pixelSize_ * scale);
  std::shared_ptr<const FontFace> face;
  if (logical.face && opener_ && pixelSize_ > 0 && devicePixelSize >= 1 && devicePixelSize <= kLargestPixelSize) {
    face = opener_(static_cast<int>(devicePixelSize));
  }
  ScaledFace& made = faces_[scale];
  if (face) {
    made.face = std::move(face);
    made.scale = scale;
  } else {
    made.face = logical.face;  // the logical glyphs stretched rather than none, asked for once
  }
  return made;
}

const FreeTypeGlyphPainter::Glyph& FreeTypeGlyphPainter::glyph(ScaledFace& scaled, unsigned char code, int quarter,
                                                               QRgb colour) {
  const uint64_t key = (static_cast<uint64_t>(colour) << 16) | (static_cast<uint64_t>(quarter) << 8) | code;
  const auto found = scaled.cache.find(key);
  if (found != scaled.cache.end()) return found->second;

  const GlyphImage rendered = scaled.face->renderGlyph(code, quarter * (kAdvanceUnitsPerPixel / kPenSteps));
  Glyph made;
  made.left = rendered.left;
  made.top = rendered.top;
  if (rendered.width > 0 && rendered.height > 0) {
    made.image = QImage(rendered.width, rendered.height, QImage::Format_ARGB32_Premultiplied);
    made.image.setDevicePixelRatio(scaled.scale);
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
  return scaled.cache.emplace(key, std::move(made)).first->second;
}

void FreeTypeGlyphPainter::drawGlyphs(QPainter& painter, std::span<const unsigned char> codes,
                                      std::span<const QPointF> pens) const {
  const QPaintDevice* device = painter.device();
  // Device pixels per unit of the pens: the screen's ratio times the zoom the
  // painter is scaled by, so a zoomed preview gets glyphs made at its size.
  const QTransform& transform = painter.worldTransform();
  const double zoom = transform.type() <= QTransform::TxScale && transform.m11() == transform.m22() ? transform.m11() : 1.0;
  const double ratio = (device != nullptr ? device->devicePixelRatioF() : 1.0) * zoom;
  ScaledFace& scaled = faceAt(ratio > 0.0 && std::isfinite(ratio) ? ratio : 1.0);
  if (!scaled.face) return;
  // Pens and bearings in the face's own pixels, drawn back at logical positions.
  const double scale = scaled.scale;
  const QRgb colour = painter.pen().color().rgba();
  for (size_t i = 0; i < codes.size(); ++i) {
    const double snapped = std::round(pens[i].x() * scale * kPenSteps);
    const double whole = std::floor(snapped / kPenSteps);
    const int quarter = static_cast<int>(snapped - whole * kPenSteps);
    const Glyph& drawn = glyph(scaled, codes[i], quarter, colour);
    if (drawn.image.isNull()) continue;
    const double baseline = std::round(pens[i].y() * scale);
    painter.drawImage(QPointF((whole + drawn.left) / scale, (baseline - drawn.top) / scale), drawn.image);
  }
}

}  // namespace textoril
