// Drawing a character picture as it is shown: black glyphs on white, each
// glyph at the running sum of the advances before it, one line per lineHeight.
#pragma once

#include <string_view>

#include "bench/quality/glyph_source.h"
#include "bench/quality/grey_image.h"

namespace textoril::quality {

// Draws the 8-bit text (lines ended by "\r\n" or "\n") into a white picture
// `width` pixels wide (0: as wide as the widest line) and lines x lineHeight
// high. A glyph's pen sits at x = running sum in pixels rounded to the nearest
// pixel (halves up) and on the baseline `ascent` pixels below the line's top;
// each coverage value c darkens the pixel under it by the factor 1 - c / 255,
// so overlapping ink adds up as drawn ink does. Ink outside the picture is cut.
GreyImage drawText(std::string_view text, const GlyphSource& glyphs, int32_t width = 0);

}  // namespace textoril::quality
