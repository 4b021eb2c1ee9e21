// The font as the window measures and shows it: one place that turns the
// measuring font into the glyph width table, and the table with the font's
// glyph images into what the preview draws.
#pragma once

#include <QFont>

#include <optional>

#include "engine/engine.h"
#include "ui/preview_editor.h"

class QPaintDevice;

namespace textoril {

// The table of the measuring font on `surface` (the main window); without a
// measuring font the surface's default font is measured.
GlyphWidthTable measureWindowGlyphTable(const std::optional<QFont>& measuringFont, const QPaintDevice* surface);

// The table's advances and line pitch, the font's ascent on `surface` and
// glyph images drawn by Qt from `font`.
PreviewGlyphs qtPreviewGlyphs(const QFont& font, const GlyphWidthTable& table, const QPaintDevice* surface);

}  // namespace textoril
