// Device-independent bitmaps decoded from bytes in memory, without any
// toolkit: whole bitmap files ("BM") and the bitmap images inside icon files.
// Every read is checked against the bytes given; nothing is written outside
// the picture made here.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/status.h"
#include "imageio/picture.h"

namespace textoril {

// Decodes a whole bitmap file. Info headers of 12, 40, 52, 56, 64, 108 and
// 124 bytes; 1, 4 and 8 bits with a palette (also run-length coded), 16, 24
// and 32 bits (also with bit masks). Palette pictures become 32-bit pictures
// of their palette colours, 16- and 24-bit files 24-bit pictures, 32-bit
// files 32-bit pictures; channels narrower than 8 bits are widened by
// repeating their bits. A file cut short keeps the rows it holds; the rest
// is black (palette colour 0 in palette pictures). An error, with `slot`
// empty, for a header that is not understood, a side beyond the load limits,
// a palette cut short, pixel data far short of the declared sides, or when
// the memory cannot be had.
Status decodeBitmapFile(const uint8_t* bytes, size_t size, Picture& slot);

// Sides and depth of an icon directory entry; 0 means "as the image header says".
struct IconEntrySize {
  int32_t width = 0;
  int32_t height = 0;
  int bits = 0;
};

// Decodes the bitmap image of an icon or cursor entry: info header, palette,
// colour rows, then the 1-bit mask whose set bits make a pixel transparent
// (black, alpha 0). Always a 32-bit picture. False, `slot` empty, when any
// part is cut short or the image is of a depth icons do not hold (16 bits).
bool decodeIconBitmap(const uint8_t* bytes, size_t size, const IconEntrySize& entry, Picture& slot);

}  // namespace textoril
