// Glyph images from a QFont, drawn as glyph runs at explicit positions.
#pragma once

#include <QFont>
#include <QRawFont>

#include <array>
#include <cstdint>

#include "ui/glyph_painter.h"

namespace textoril {

class QtGlyphPainter final : public GlyphPainter {
 public:
  explicit QtGlyphPainter(const QFont& font);

  void drawGlyphs(QPainter& painter, std::span<const unsigned char> codes,
                  std::span<const QPointF> pens) const override;

  // The font's glyph for a code: the one its character map gives the
  // code's Unicode character, also for control codes.
  quint32 glyphIndex(unsigned char code) const { return glyphIndex_[code]; }

 private:
  QRawFont rawFont_;
  std::array<quint32, 256> glyphIndex_{};
};

}  // namespace textoril
