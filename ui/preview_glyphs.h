// The font as the window measures and shows it: one place that opens the
// measuring font as the desktop's browsers lay it out, and that turns the
// glyph width table with that face's glyph images into what the preview draws.
#pragma once

#include <QFont>

#include <optional>

#include "engine/engine.h"
#include "fonttext/measuring_face.h"
#include "ui/preview_editor.h"

namespace textoril {

// The measuring font's family, pixel size, weight and slant resolved through
// fontconfig and measured with FreeType. Empty without a measuring font or
// when no font at all can be opened.
std::optional<MeasuringFace> openWindowFace(const std::optional<QFont>& measuringFont);

// True when the face is the requested family itself (or one drawn to the same
// metrics), not fontconfig's stand-in for a family it does not have.
inline bool fontCanBeHad(const std::optional<MeasuringFace>& face) { return face && face->familyFound; }

// The table's advances and line pitch, the face's baseline and its glyph
// images as the browser draws them; without a face no glyphs are drawn.
PreviewGlyphs previewGlyphsOf(const std::optional<MeasuringFace>& face, const GlyphWidthTable& table);

}  // namespace textoril
