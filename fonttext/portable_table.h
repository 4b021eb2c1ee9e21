// The glyph width table of a page that carries its font: the advances every
// browser lays an embedded subset out with, whatever the system's font
// settings, because the subset holds nothing else to take them from.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "engine/engine.h"

namespace textoril {

// Each Windows-1252 code's advance as the font's outline design gives it at
// `pixelSize` px: linear, unhinted, no bitmap strike, in 1/65536 px (the
// exact scaling of the font's own horizontal metrics, as FreeType reports it
// for an unhinted load). A code the font has no glyph for gets .notdef's.
// The line height is `lineHeight` (the page states it in its style, so any
// browser keeps it). Empty when the file cannot be opened at that size.
std::optional<GlyphWidthTable> portableGlyphWidthTable(const std::string& file, int faceIndex, int pixelSize,
                                                       int lineHeight);

// Every glyph's advance (by glyph index) by the same rule, for a page in the
// font's repertoire; empty when the file cannot be opened at that size.
std::vector<int32_t> portableGlyphAdvances(const std::string& file, int faceIndex, int pixelSize);

}  // namespace textoril
