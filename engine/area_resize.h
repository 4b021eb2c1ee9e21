// Area-average resize: each new pixel takes the mean colour of the old pixels
// under its footprint, each weighted by the part of it inside, channel by
// channel. Shrinking and growing alike (a footprint smaller than a pixel
// takes the one or two old pixels it overlaps).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "common/status.h"
#include "engine/engine.h"
#include "engine/source_row_gate.h"

namespace textoril {

// Writes the resized picture into `destination` (destWidth x destHeight,
// rows destStride bytes apart, the source's bytes per pixel; every byte of a
// pixel is averaged, padding is left alone). Runs on up to threadCount
// threads (at least the calling one). outOfMemory, writing nothing, when
// its working memory cannot be had.
// REQUIRES: a valid 24- or 32-bit source; destination sides >= 1.
Status areaResize(const ImageView& source, uint8_t* destination, int32_t destWidth, int32_t destHeight,
                size_t destStride, int32_t threadCount);

// The same resize, byte for byte, on a source that is still being filled in:
// the threads take new rows in order and wait at `gate` for the old rows each
// one covers. sourceIncomplete() when the gate gives up (the new rows are then
// partly written); outOfMemory as above.
Status areaResize(const ImageView& source, uint8_t* destination, int32_t destWidth, int32_t destHeight,
                        size_t destStride, int32_t threadCount, SourceRowGate& gate);

// The most source rows the gated resize from sourceHeight to destHeight rows
// on threadCount threads reads between the lowest row it has not given up
// (SourceRowGate::rowsNoLongerNeeded) and the highest it waits for: the
// footprints of the rows in progress.
int32_t gatedResizeRowSpan(int32_t sourceHeight, int32_t destHeight, int32_t threadCount);

// The same resize one new row at a time, for a consumer that takes the rows
// in its own order: row y comes out byte for byte as areaResize writes it.
class AreaRowResize {
 public:
  AreaRowResize();
  ~AreaRowResize();
  AreaRowResize(const AreaRowResize&) = delete;
  AreaRowResize& operator=(const AreaRowResize&) = delete;

  // Works out the weights from sourceWidth x sourceHeight to destWidth x
  // destHeight. False when their memory cannot be had.
  bool prepare(int32_t sourceWidth, int32_t sourceHeight, int32_t destWidth, int32_t destHeight);
  // The source rows new rows [first, end) read: [firstSourceRow, endSourceRow).
  int32_t firstSourceRow(int32_t first) const;
  int32_t endSourceRow(int32_t end) const;
  // True when new row y is old row y as it is (the same size both ways: each
  // new pixel is one old pixel at weight 1).
  bool unscaled() const { return unscaled_; }
  // Floats of working memory one row takes (per thread).
  size_t accumulatorSize(const ImageView& source) const;
  // Writes new row y, destWidth pixels of the source's bytes per pixel, to `out`.
  // REQUIRES: prepare for the source's size; the rows it reads hold their pixels.
  void resizeRow(const ImageView& source, int32_t y, uint8_t* out, float* accumulator) const;

 private:
  struct Weights;
  std::unique_ptr<Weights> weights_;
  int32_t destWidth_ = 0;
  bool unscaled_ = false;
};

}  // namespace textoril
