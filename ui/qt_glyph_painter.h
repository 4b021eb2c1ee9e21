// Glyph images from a QFont, drawn as glyph runs at explicit positions.
#pragma once

#include <QFont>
#include <QRawFont>

#include <array>
#include <bitset>
#include <cstdint>

#include "ui/glyph_painter.h"

namespace textoril {

class QtGlyphPainter final : public GlyphPainter {
 public:
  // Codes in `fromStrike` are drawn from the font's embedded bitmap strike
  // at this size: Qt loads a strike only for a font without anti-aliasing,
  // so those codes come from such a copy of `font`. The rest are drawn from
  // `font` itself.
  explicit QtGlyphPainter(const QFont& font, const std::bitset<256>& fromStrike = {});

  void drawGlyphs(QPainter& painter, std::span<const unsigned char> codes,
                  std::span<const QPointF> pens) const override;

 private:
  struct Face {
    QRawFont rawFont;
    std::array<quint32, 256> glyphIndex{};  // the character map's glyph for each code's character
  };
  static Face faceOf(const QFont& font);

  Face outline_;
  Face strike_;
  std::bitset<256> fromStrike_;
};

}  // namespace textoril
