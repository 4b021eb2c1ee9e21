/*
 * Reads glyph advances from a font file through FreeType, either as a width table by Windows-1252
 * code or as a list by glyph index. Both functions open their own library and face, set the size
 * the same way, load outlines with the same flags and release everything before returning, so no
 * FreeType state outlives a call.
 */
#include "fonttext/portable_table.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <array>

#include "engine/glyph_width_table.h"
#include "fonttext/font_size.h"
#include "fonttext/windows1252.h"

namespace textoril {

namespace {

// Symbol fonts list their glyphs at U+F000 + code, where text shapers look.
FT_UInt glyphFor(FT_Face face, uint8_t code) {
  if (face->charmap && face->charmap->encoding == FT_ENCODING_MS_SYMBOL) {
    // Index 0 means the charmap has no glyph there, so the search goes on with the code's
    // Windows-1252 character.
    if (const FT_UInt glyph = FT_Get_Char_Index(face, 0xF000 + code)) return glyph;
  }
  return FT_Get_Char_Index(face, windows1252CodePoint(code));
}

constexpr FT_Int32 kOutlineDesign =
    FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP | FT_LOAD_IGNORE_GLOBAL_ADVANCE_WIDTH | FT_LOAD_NO_AUTOHINT;

}  // namespace

std::vector<int32_t> portableGlyphAdvances(const std::string& file, int faceIndex, int pixelSize) {
  std::vector<int32_t> advances;
  if (pixelSize < 1 || pixelSize > kLargestPixelSize) return advances;
  FT_Library library = nullptr;
  if (FT_Init_FreeType(&library) != 0) return advances;
  FT_Face face = nullptr;
  // At 72 dpi a point equals a pixel and FreeType counts in 1/64, so 16 px is passed as 1024.
  if (FT_New_Face(library, file.c_str(), faceIndex, &face) == 0 && FT_IS_SCALABLE(face) &&
      FT_Set_Char_Size(face, pixelSize * 64, pixelSize * 64, 72, 72) == 0) {
    advances.assign(static_cast<size_t>(face->num_glyphs), 0);
    // A glyph that fails to load keeps its 0, so positions still match glyph indices.
    for (FT_Long glyph = 0; glyph < face->num_glyphs; ++glyph) {
      if (FT_Load_Glyph(face, static_cast<FT_UInt>(glyph), kOutlineDesign) == 0) {
        advances[static_cast<size_t>(glyph)] = static_cast<int32_t>(face->glyph->linearHoriAdvance);
      }
    }
  }
  // The face goes first, because closing the library frees its faces too.
  if (face != nullptr) FT_Done_Face(face);
  FT_Done_FreeType(library);
  return advances;
}

std::optional<GlyphWidthTable> portableGlyphWidthTable(const std::string& file, int faceIndex, int pixelSize,
                                                       int lineHeight) {
  if (pixelSize < 1 || pixelSize > kLargestPixelSize) return std::nullopt;
  FT_Library library = nullptr;
  if (FT_Init_FreeType(&library) != 0) return std::nullopt;
  FT_Face face = nullptr;
  std::optional<GlyphWidthTable> table;
  if (FT_New_Face(library, file.c_str(), faceIndex, &face) == 0 && FT_IS_SCALABLE(face)) {
    // glyphFor looks codes up in the charmap selected here, so this has to come before the loop.
    if (FT_Select_Charmap(face, FT_ENCODING_UNICODE) != 0) FT_Select_Charmap(face, FT_ENCODING_MS_SYMBOL);
    if (FT_Set_Char_Size(face, pixelSize * 64, pixelSize * 64, 72, 72) == 0) {
      std::array<int64_t, 256> advances{};
      // Code 0 is not looked up and keeps an advance of 0.
      for (int code = 1; code < 256; ++code) {
        if (FT_Load_Glyph(face, glyphFor(face, static_cast<uint8_t>(code)), kOutlineDesign) == 0) {
          advances[static_cast<size_t>(code)] = face->glyph->linearHoriAdvance;
        }
      }
      table = buildGlyphWidthTable(advances, lineHeight);
    }
  }
  if (face != nullptr) FT_Done_Face(face);
  FT_Done_FreeType(library);
  return table;
}

}  // namespace textoril
