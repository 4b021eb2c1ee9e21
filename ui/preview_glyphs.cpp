#include "ui/preview_glyphs.h"

#include <QFontMetrics>

#include <memory>

#include "engine/glyph_width_table.h"
#include "ui/qt_glyph_painter.h"
#include "fonttext/qt_text_measurer.h"

namespace textoril {

GlyphWidthTable measureWindowGlyphTable(const std::optional<QFont>& measuringFont, const QPaintDevice* surface) {
  QtTextMeasurer measurer(measuringFont ? &*measuringFont : nullptr, surface);
  return buildGlyphWidthTable(measurer);
}

PreviewGlyphs qtPreviewGlyphs(const QFont& font, const GlyphWidthTable& table, const QPaintDevice* surface) {
  PreviewGlyphs glyphs;
  glyphs.advance = table.advanceWidth;
  glyphs.unitsPerPixel = kAdvanceUnitsPerPixel;
  glyphs.lineHeight = table.lineHeight;
  glyphs.ascent = surface != nullptr ? QFontMetrics(font, surface).ascent() : QFontMetrics(font).ascent();
  glyphs.painter = std::make_shared<QtGlyphPainter>(font);
  return glyphs;
}

}  // namespace textoril
