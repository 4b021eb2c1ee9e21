// The character picture drawn as the preview shows it: black glyphs on white,
// each glyph at the running sum of the table's advances, each row one line
// height below the last, the baseline where the browser puts it in the face.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "engine/engine.h"

namespace textoril {

class FontFace;

struct GreyPicture {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> pixels;  // width x height, top row first, 0 black .. 255 white
};

// The sum of the table's advances over the widest row, in 1/65536 px.
int64_t widestLineUnits(std::string_view windows1252Text, const GlyphWidthTable& table);

// Draws every row of the text (rows end in "\r\n"; a last row without one
// counts too). The picture is ceil(widest line) x (rows x lineHeight) px, at
// least 1 x 1 so that an all-blank result still makes a picture. Pen
// positions are snapped to the nearest quarter pixel before a glyph is drawn,
// as the browser's rasteriser does; the advances themselves are not rounded.
// `table` is the one the text was made with, measured from `face`.
GreyPicture drawTextPicture(std::string_view windows1252Text, const GlyphWidthTable& table, const FontFace& face);

struct RgbPicture {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> pixels;  // width x height x (red, green, blue), top row first
};

// The same picture in colour: each glyph in its colour (glyph_colours.h, one
// per byte of the text; null: all black, or all white on a dark background)
// on white, or on black with `darkBackground`. Ink over ink covers it.
RgbPicture drawColourTextPicture(std::string_view windows1252Text, const GlyphWidthTable& table,
                                 const FontFace& face, const std::vector<uint16_t>* glyphColours,
                                 bool darkBackground);

}  // namespace textoril
