#include "ui/freetype_glyph_painter.h"

#include <QImage>
#include <QPaintDevice>
#include <QPainter>
#include <QTransform>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <optional>

#include "engine/engine.h"
#include "fonttext/font_face.h"
#include "fonttext/font_size.h"

namespace textoril {

namespace {
constexpr int kPenSteps = 4;  // the browser's pen positions: quarter pixels

// x * a / 255 for each of the four 8-bit channels of x, rounded as the
// raster paint engine rounds.
inline uint32_t multiplyChannels(uint32_t x, uint32_t a) {
  uint32_t redBlue = (x & 0xff00ffu) * a;
  redBlue = ((redBlue + ((redBlue >> 8) & 0xff00ffu) + 0x800080u) >> 8) & 0xff00ffu;
  uint32_t alphaGreen = ((x >> 8) & 0xff00ffu) * a;
  alphaGreen = (alphaGreen + ((alphaGreen >> 8) & 0xff00ffu) + 0x800080u) & 0xff00ff00u;
  return redBlue | alphaGreen;
}

// Where glyph images can be put into the painter's image directly, pixel for
// pixel: a premultiplied image, drawn over with no clip and no opacity, under
// a transform that maps the glyphs' own pixels one to one and moves them by
// whole pixels.
struct DirectTarget {
  uint32_t* pixels = nullptr;
  qsizetype wordsPerLine = 0;
  int width = 0;
  int height = 0;
  int shiftX = 0;
  int shiftY = 0;
};

std::optional<DirectTarget> directTarget(QPainter& painter, double scale) {
  QPaintDevice* device = painter.device();
  if (device == nullptr || device->devType() != QInternal::Image) return std::nullopt;
  auto* image = static_cast<QImage*>(device);
  // A shared image would be copied by bits(), away from the painter's.
  if (image->format() != QImage::Format_ARGB32_Premultiplied || !image->isDetached()) return std::nullopt;
  if (painter.compositionMode() != QPainter::CompositionMode_SourceOver || painter.opacity() != 1.0 ||
      painter.hasClipping()) {
    return std::nullopt;
  }
  const QTransform transform = painter.deviceTransform();
  if (transform.type() > QTransform::TxScale || transform.m11() != transform.m22() ||
      std::abs(transform.m11() - scale) > 1e-9 * scale || std::floor(transform.dx()) != transform.dx() ||
      std::floor(transform.dy()) != transform.dy() || std::abs(transform.dx()) > 1e6 ||
      std::abs(transform.dy()) > 1e6) {
    return std::nullopt;
  }
  DirectTarget target;
  target.pixels = reinterpret_cast<uint32_t*>(image->bits());
  target.wordsPerLine = image->bytesPerLine() / 4;
  target.width = image->width();
  target.height = image->height();
  target.shiftX = static_cast<int>(transform.dx());
  target.shiftY = static_cast<int>(transform.dy());
  return target;
}

// Source-over of a premultiplied glyph image with its top left at (x, y),
// cut to the target.
void blendOver(const DirectTarget& target, const QImage& glyph, int x, int y) {
  const int left = std::max(0, -x);
  const int top = std::max(0, -y);
  const int right = std::min(glyph.width(), target.width - x);
  const int bottom = std::min(glyph.height(), target.height - y);
  if (left >= right) return;
  const auto* glyphPixels = reinterpret_cast<const uint32_t*>(glyph.constBits());
  const qsizetype glyphWords = glyph.bytesPerLine() / 4;
  for (int row = top; row < bottom; ++row) {
    const uint32_t* from = glyphPixels + row * glyphWords;
    uint32_t* to = target.pixels + (y + row) * target.wordsPerLine;
    for (int column = left; column < right; ++column) {
      const uint32_t source = from[column];
      const uint32_t alpha = source >> 24;
      if (alpha == 0) continue;
      uint32_t& pixel = to[x + column];
      pixel = alpha == 255 ? source : source + multiplyChannels(pixel, 255 - alpha);
    }
  }
}
}  // namespace

FreeTypeGlyphPainter::FreeTypeGlyphPainter(std::shared_ptr<const FontFace> face, int pixelSize, FaceOpener opener,
                                           std::shared_ptr<const CharPalette> palette)
    : pixelSize_(pixelSize), opener_(std::move(opener)), palette_(std::move(palette)) {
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

const FreeTypeGlyphPainter::Glyph& FreeTypeGlyphPainter::glyph(ScaledFace& scaled, const CharPalette* palette,
                                                               unsigned char code, int quarter, QRgb colour) {
  const uint64_t key = (static_cast<uint64_t>(colour) << 16) | (static_cast<uint64_t>(quarter) << 8) | code;
  const auto found = scaled.cache.find(key);
  if (found != scaled.cache.end()) return found->second;

  const int32_t pen = quarter * (kAdvanceUnitsPerPixel / kPenSteps);
  const GlyphImage rendered = palette != nullptr ? scaled.face->renderCharacter(palette->codePoints[code], pen)
                                                 : scaled.face->renderGlyph(code, pen);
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
  // A whole text far zoomed out is hundreds of thousands of glyphs: each
  // found once per call, and put into an image directly where the painter
  // would only copy it there.
  std::array<const Glyph*, 256 * kPenSteps> found{};
  const std::optional<DirectTarget> target = directTarget(painter, scale);
  double lastY = std::numeric_limits<double>::quiet_NaN();
  double baseline = 0.0;
  for (size_t i = 0; i < codes.size(); ++i) {
    const double snapped = std::round(pens[i].x() * scale * kPenSteps);
    const double whole = std::floor(snapped / kPenSteps);
    const int quarter = static_cast<int>(snapped - whole * kPenSteps);
    const Glyph*& known = found[static_cast<size_t>(codes[i]) * kPenSteps + static_cast<size_t>(quarter)];
    if (known == nullptr) known = &glyph(scaled, palette_.get(), codes[i], quarter, colour);
    const Glyph& drawn = *known;
    if (drawn.image.isNull()) continue;
    if (pens[i].y() != lastY) {
      lastY = pens[i].y();
      baseline = std::round(lastY * scale);
    }
    const double x = whole + drawn.left;
    const double y = baseline - drawn.top;
    if (target && std::abs(x) < 1e9 && std::abs(y) < 1e9) {
      blendOver(*target, drawn.image, static_cast<int>(x) + target->shiftX, static_cast<int>(y) + target->shiftY);
    } else {
      const QPointF at(x / scale, y / scale);
      painter.drawImage(at, drawn.image);
    }
  }
}

}  // namespace textoril
