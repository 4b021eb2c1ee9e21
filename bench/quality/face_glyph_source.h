// Glyphs as the browser draws them: the FreeType face the desktop's browser
// resolves for the font, its advances and its glyph pictures at a whole-pixel
// pen position.
#pragma once

#include <array>
#include <optional>

#include "bench/quality/glyph_source.h"
#include "fonttext/font_face.h"

namespace textoril::quality {

class FaceGlyphSource final : public GlyphSource {
 public:
  // `face` must outlive the source.
  explicit FaceGlyphSource(const FontFace& face) : face_(face) {}

  int64_t advance(int32_t code) const override { return face_.advance(static_cast<uint8_t>(code & 0xff)); }
  std::optional<GlyphCoverage> glyph(int32_t code) const override;
  int32_t lineHeight() const override { return face_.lineHeight(); }
  int32_t ascent() const override { return face_.baseline(); }

 private:
  const FontFace& face_;
  mutable std::array<std::optional<GlyphImage>, 256> drawn_;
};

// The same for a text in the font's repertoire: each byte a slot of the
// table's palette, advancing by the table's advance.
class PaletteGlyphSource final : public GlyphSource {
 public:
  // `face` and `table` must outlive the source.
  PaletteGlyphSource(const FontFace& face, const GlyphWidthTable& table) : face_(face), table_(table) {}
  int64_t advance(int32_t code) const override { return table_.advanceWidth[static_cast<size_t>(code & 0xff)]; }
  std::optional<GlyphCoverage> glyph(int32_t code) const override;
  int32_t lineHeight() const override { return face_.lineHeight(); }
  int32_t ascent() const override { return face_.baseline(); }

 private:
  const FontFace& face_;
  const GlyphWidthTable& table_;
  mutable std::array<std::optional<GlyphImage>, 256> drawn_;
};

}  // namespace textoril::quality
