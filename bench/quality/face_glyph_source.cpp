/*
 * Draws a code's glyph the first time it is asked for, keeps it in a slot of its own and answers
 * later calls from there; one source asks the face by byte code, the other by the character in the
 * table's palette.
 */
#include "bench/quality/face_glyph_source.h"

namespace textoril::quality {

std::optional<GlyphCoverage> FaceGlyphSource::glyph(int32_t code) const {
  std::optional<GlyphImage>& slot = drawn_[static_cast<size_t>(code & 0xff)];
  if (!slot) slot = face_.renderGlyph(static_cast<uint8_t>(code & 0xff), 0);
  // A glyph without pixels, as for a space, is kept as well, so it is drawn only once and reported
  // as nothing each time.
  if (slot->width <= 0 || slot->height <= 0) return std::nullopt;
  return GlyphCoverage{slot->width, slot->height, slot->width, slot->coverage.data(), slot->left, slot->top};
}

std::optional<GlyphCoverage> PaletteGlyphSource::glyph(int32_t code) const {
  std::optional<GlyphImage>& slot = drawn_[static_cast<size_t>(code & 0xff)];
  if (!slot) {
    // Without a palette every code maps to character 0.
    const char32_t character = table_.palette ? table_.palette->codePoints[static_cast<size_t>(code & 0xff)] : 0;
    slot = face_.renderCharacter(character, 0);
  }
  if (slot->width <= 0 || slot->height <= 0) return std::nullopt;
  return GlyphCoverage{slot->width, slot->height, slot->width, slot->coverage.data(), slot->left, slot->top};
}

}  // namespace textoril::quality
