// Area-average resize: each new pixel takes the mean colour of the old pixels
// under its footprint, each weighted by the part of it inside, channel by
// channel. Shrinking and growing alike (a footprint smaller than a pixel
// takes the one or two old pixels it overlaps).
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/engine.h"
#include "engine/source_row_gate.h"

namespace textoril {

// Writes the resized picture into `destination` (destWidth x destHeight,
// rows destStride bytes apart, the source's bytes per pixel; every byte of a
// pixel is averaged, padding is left alone). Runs on up to threadCount
// threads (at least the calling one). Returns false, writing nothing, when
// its working memory cannot be had.
// REQUIRES: a valid 24- or 32-bit source; destination sides >= 1.
bool areaResize(const ImageView& source, uint8_t* destination, int32_t destWidth, int32_t destHeight,
                size_t destStride, int32_t threadCount);

enum class ResizeStatus { ok, outOfMemory, sourceIncomplete };

// The same resize, byte for byte, on a source that is still being filled in:
// the threads take new rows in order and wait at `gate` for the old rows each
// one covers. sourceIncomplete when the gate gives up (the new rows are then
// partly written); outOfMemory as above.
ResizeStatus areaResize(const ImageView& source, uint8_t* destination, int32_t destWidth, int32_t destHeight,
                        size_t destStride, int32_t threadCount, SourceRowGate& gate);

// The most source rows the gated resize from sourceHeight to destHeight rows
// on threadCount threads reads between the lowest row it has not given up
// (SourceRowGate::rowsNoLongerNeeded) and the highest it waits for: the
// footprints of the rows in progress.
int32_t gatedResizeRowSpan(int32_t sourceHeight, int32_t destHeight, int32_t threadCount);

}  // namespace textoril
