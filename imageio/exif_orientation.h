// The Orientation tag (0x0112) of an EXIF block, as JPEG (APP1), PNG (eXIf),
// WebP (EXIF chunk) and JPEG XL (Exif box) files carry it. Reads nothing
// beyond the block handed in.
#pragma once

#include <cstddef>
#include <cstdint>

namespace textoril {

// The Orientation value 1..8 in the first image directory of `data`, a
// TIFF-structured block ("II*\0" or "MM\0*") optionally preceded by the
// "Exif\0\0" header of a JPEG APP1 segment. 1 (as stored) when the block is
// damaged, holds no such tag, or holds a value outside 1..8.
int exifOrientation(const uint8_t* data, size_t size);

}  // namespace textoril
