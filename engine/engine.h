// Chief header of the conversion engine: the values shared by measuring,
// preparing, rendering and running a conversion. Pure C++, no platform types.
// The steps live beside it: glyph_width_table.h (measuring the font),
// image_preparation.h and area_resize.h (the picture), line_renderer.h (rows
// to text), conversion_run.h (worker threads), conversion_pipeline.h (the steps of one
// conversion), conversion_controls.h (defaults, ranges and the settings
// snapshot), size_arithmetic.h (slider labels). This header includes none of them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/image_view.h"
#include "engine/char_palette.h"

namespace textoril {

// Advances are kept in sub-pixel units, fine enough that the sum of a long
// line of glyphs laid out at fractional advances stays exact; a whole pixel is
// this many units. 32-bit advances then reach 32767 pixels.
inline constexpr int32_t kAdvanceUnitsPerPixel = 65536;

// Advance widths of the 256 byte values of the text in the measuring font:
// Windows-1252 codes, or the slots of `palette`.
// entry 0 is always 0; maxAdvance is the largest entry (0 if none is positive).
struct GlyphWidthTable {
  std::array<int32_t, 256> advanceWidth{};  // in kAdvanceUnitsPerPixel units
  // Null: each byte is its Windows-1252 code. Set (the font's repertoire):
  // what each slot stands for; such a text is written as UTF-8 everywhere.
  std::shared_ptr<const CharPalette> palette;
  int32_t maxAdvance = 0;                   // in kAdvanceUnitsPerPixel units
  int32_t lineHeight = 0;                   // whole pixels
  float cellAspect = 1.0f;  // maxAdvance / lineHeight, both in pixels; 1.0 when lineHeight is 0
};

// The prepared picture as the workers read it: W x H pixels, row-major, top row
// first, no gaps. Blue in bits 0-7, green 8-15, red 16-23; bits 24-31 are never read.
struct PixelGrid {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint32_t> pixels;

  uint32_t at(int32_t row, int32_t column) const {
    return pixels[static_cast<size_t>(row) * static_cast<size_t>(width) + static_cast<size_t>(column)];
  }
};

// One worker's band of rows (lastRow < firstRow marks an empty band) and its text.
struct WorkerSlot {
  int32_t firstRow = 0;
  int32_t lastRow = -1;
  std::string text;
};

}  // namespace textoril
