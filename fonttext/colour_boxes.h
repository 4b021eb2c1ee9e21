// How a coloured line of a page is painted: its text stays in a few long
// inline boxes, each coloured by a background clipped to its glyphs, so the
// browser lays the line out as it does a black one. A box per run of one
// colour would cost a rounding of its width each (Chromium lays every inline
// box out at its width rounded up to 1/64 px), hundreds a line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/engine.h"

namespace textoril {

// A line is cut into boxes of at least this many glyphs ...
inline constexpr size_t kGlyphsPerColourBox = 64;
// ... and into no more boxes than this, which keeps a line within 16/64 px of
// the table in Chromium. A browser that rounds each advance (Firefox, to
// 1/60 px) drifts from the gradient's stops by up to 1/120 px a glyph, but
// only within a box, which starts where that browser put its first glyph:
// half a pixel over 64 glyphs, where one gradient for a whole line of 800
// glyphs would be off by several pixels at its end.
inline constexpr size_t kColourBoxesPerLine = 16;

struct ColourBox {
  size_t begin = 0;  // the box holds bytes [begin, end) of the line
  size_t end = 0;
  // "linear-gradient(90deg,#f00 3.44px,#0a0 0 10.5px,#fff 0)": each run of
  // one colour between hard stops at its glyphs' edges, in px from the box's
  // left edge by the table's advances. Empty when the box shows no glyph.
  std::string gradient;
};

// The boxes of one line (Windows-1252, no line end) whose byte i has colour
// colours[i] (0xRGB). Blanks (space, no-break space) show no colour and join
// the run before them; blanks that start a box join the first run. The
// boxes cover the line without gaps; an empty line has none.
std::vector<ColourBox> colourBoxes(std::string_view windows1252Line, const uint16_t* colours,
                                   const GlyphWidthTable& table);

}  // namespace textoril
