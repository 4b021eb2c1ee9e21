/*
 * Turns the optional measuring font into an opened face, then joins that face with the glyph width
 * table into what the preview draws.
 */
#include "ui/preview_glyphs.h"

#include <memory>

#include "ui/freetype_glyph_painter.h"

namespace textoril {

std::optional<MeasuringFace> openWindowFace(const std::optional<QFont>& measuringFont) {
  if (!measuringFont) return std::nullopt;
  const QByteArray family = measuringFont->family().toUtf8();
  // QFont::pixelSize() is -1 for a font sized in points, so the font must have been sized in
  // pixels.
  return openMeasuringFaceAtPixels(std::string(family.constData(), static_cast<size_t>(family.size())),
                                   measuringFont->pixelSize(), measuringFont->bold(), measuringFont->italic());
}

PreviewGlyphs previewGlyphsOf(const std::optional<MeasuringFace>& face, const GlyphWidthTable& table) {
  PreviewGlyphs glyphs;
  glyphs.advance = table.advanceWidth;
  glyphs.unitsPerPixel = kAdvanceUnitsPerPixel;
  glyphs.lineHeight = table.lineHeight;
  glyphs.palette = table.palette;
  // Without a face, ascent and painter keep their defaults; the spacing above still comes from the
  // table.
  if (face) {
    glyphs.ascent = face->face->baseline();
    glyphs.painter = std::make_shared<FreeTypeGlyphPainter>(
        face->face, face->pixelSize,
        [name = face->faceName, bold = face->bold, italic = face->italic](int devicePixelSize) {
          // Runs after this function has returned, hence the captured copies of name, bold and
          // italic instead of a reference to face.
          return openDrawingFace(name, devicePixelSize, bold, italic);
        },
        table.palette);
  }
  return glyphs;
}

}  // namespace textoril
