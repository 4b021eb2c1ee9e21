// Glyphs drawn by Qt in the measuring font, placed with the width table's
// advances: the stand-in glyph source until glyphs come from the font
// library the way browsers draw them.
#pragma once

#include <QFont>

#include <array>
#include <optional>
#include <vector>

#include "bench/quality/glyph_source.h"
#include "engine/engine.h"

namespace textoril::quality {

class QtGlyphSource final : public GlyphSource {
 public:
  // `table` holds advances in 1/tableUnitsPerPixel px. Needs a QGuiApplication.
  QtGlyphSource(const QFont& font, const GlyphWidthTable& table, int64_t tableUnitsPerPixel);

  int64_t advance(int32_t code) const override;
  std::optional<GlyphCoverage> glyph(int32_t code) const override;
  int32_t lineHeight() const override { return lineHeight_; }
  int32_t ascent() const override { return ascent_; }

 private:
  struct Drawn {
    int32_t width = 0;
    int32_t height = 0;
    int32_t left = 0;
    int32_t top = 0;
    std::vector<uint8_t> coverage;
  };
  Drawn draw(int32_t code) const;

  QFont font_;
  std::array<int64_t, 256> advances_{};
  int32_t lineHeight_ = 0;
  int32_t ascent_ = 0;
  mutable std::array<std::optional<Drawn>, 256> drawn_;
};

}  // namespace textoril::quality
