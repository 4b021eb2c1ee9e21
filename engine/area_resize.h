// Area-average resize: each new pixel takes the mean colour of the old pixels
// under its footprint, each weighted by the part of it inside, channel by
// channel. Shrinking and growing alike (a footprint smaller than a pixel
// takes the one or two old pixels it overlaps).
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/engine.h"

namespace textoril {

// Writes the resized picture into `destination` (destWidth x destHeight,
// rows destStride bytes apart, the source's bytes per pixel; every byte of a
// pixel is averaged, padding is left alone). Runs on up to threadCount
// threads (at least the calling one). Returns false, writing nothing, when
// its working memory cannot be had.
// REQUIRES: a valid 24- or 32-bit source; destination sides >= 1.
bool areaResize(const ImageView& source, uint8_t* destination, int32_t destWidth, int32_t destHeight,
                size_t destStride, int32_t threadCount);

}  // namespace textoril
