// The glyphs a shape layout chooses from, drawn as the preview and the
// browser draw them, handed to the engine as plain coverage arrays.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/conversion_controls.h"
#include "engine/engine.h"
#include "engine/shape_layout.h"

namespace textoril {

class FontFace;
struct GlyphImage;

// A glyph drawn by the face, as the shape layout reads it: its place against
// the line box (the face's `baseline` row) and its coverage from 0 to 1.
ShapeDrawing shapeDrawingOf(const GlyphImage& image, int32_t baseline);

// The candidates of `charsetChoice` and the blank of `blankChoice`, each with
// the advance of `table` (the table the text is made with; its maxAdvance is
// the cell the block is measured in) and its glyph drawn by `face` at the four
// quarter-pixel pen phases, placed against the line box of `table.lineHeight`
// rows with the face's baseline.
std::shared_ptr<const ShapeGlyphSet> buildShapeGlyphSet(const FontFace& face, const GlyphWidthTable& table,
                                                        Charset charsetChoice, Blank blankChoice);

}  // namespace textoril
