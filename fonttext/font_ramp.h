// A ramp measured from the font as the browser draws it: each candidate's ink
// from its glyph at the pen's whole-pixel position, the ramp chosen from those
// inks, and the cells narrowed to the ramp's characters and the blank.
#pragma once

#include <array>
#include <cstdint>

#include "engine/conversion_controls.h"
#include "engine/engine.h"
#include "engine/ink_ramp_builder.h"

namespace textoril {

class FontFace;

// The share of its cell (the face's advance x its line height) each
// candidate of `charsetChoice` and the blank of `blankChoice` inks, summed
// from the glyph's coverage as drawn at pen fraction 0; every other code 0.
std::array<double, 256> measureFaceInkShares(const FontFace& face, Charset charsetChoice, Blank blankChoice);

struct FontRamp {
  BuiltInkRamp built;           // the ramp and its levels with their inks
  GlyphWidthTable narrowTable;  // `table` with cells as wide as the ramp's widest character or the blank
};

// Measures the ink in `face` and chooses the ramp with the advances of
// `table` (the table the text is laid out with, which prefers narrow
// characters), then narrows the table's cells to the ramp. Put built.ramp
// into the settings snapshot and convert with narrowTable.
FontRamp buildFontRamp(const FontFace& face, const GlyphWidthTable& table, Charset charsetChoice,
                       Blank blankChoice);

}  // namespace textoril
