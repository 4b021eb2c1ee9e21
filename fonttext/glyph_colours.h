// The colour of each glyph of a character picture: the mean colour of the
// part of the prepared picture the glyph stands on.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "engine/engine.h"

namespace textoril {

// Colours as 0xRGB, four bits a channel (4096 colours): each channel rounded
// to the nearest of 0x00, 0x11, ..., 0xFF.
uint16_t quantisedColour(int red, int green, int blue);
inline int colourRed(uint16_t colour) { return ((colour >> 8) & 0xF) * 17; }
inline int colourGreen(uint16_t colour) { return ((colour >> 4) & 0xF) * 17; }
inline int colourBlue(uint16_t colour) { return (colour & 0xF) * 17; }

// One colour per byte of the text (rows ending in "\r\n"; the line ends get
// 0). Row r of the text stands on row r of the grid; a glyph drawn from pen
// position p to p + advance stands on the grid columns that span covers,
// column c reaching from c x maxAdvance to (c + 1) x maxAdvance, and takes
// their mean weighted by how much of each it covers (a glyph without width
// takes the column at its pen). Rows and columns past the grid take its
// last ones. With `gridInverted` the grid holds the picture's tones turned
// round (light glyphs on black), and the colours are taken from it turned
// back.
std::vector<uint16_t> glyphColours(std::string_view windows1252Text, const GlyphWidthTable& table,
                                   const PixelGrid& grid, bool gridInverted);

}  // namespace textoril
