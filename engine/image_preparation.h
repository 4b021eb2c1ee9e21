// Preparing the picture for conversion: the scale factor from the size
// slider, the target size (height corrected by the font's cell aspect), the
// resized working copy and the plain pixel grid the workers read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "common/status.h"
#include "engine/engine.h"
#include "engine/source_row_gate.h"

namespace textoril {

inline constexpr int32_t kMaxWorkImageSide = 32767;
inline constexpr int64_t kConfirmationPixelLimit = 60000;

// (position / 10)^2 / 100 with a single-precision rounding after each step:
// 0.0099999998 at 10, 0.25 at 50, exactly 1.0 only at 100.
float computeScaleFactor(int32_t position);

struct PictureSize {
  int32_t width = 0;
  int32_t height = 0;
  bool operator==(const PictureSize&) const = default;
};

// ceil(float(W0 x scale)) by ceil(float(H0 x cellAspect x scale)), products in
// double in that order. Each side is kept within 1..kMaxWorkImageSide, so a
// zero or huge cell aspect still gives a picture that can be made.
PictureSize computeTargetSize(int32_t sourceWidth, int32_t sourceHeight, float scaleFactor, float cellAspect);

// A picture that can be prepared: data, each side within 1..32767, 24 or 32
// bits per pixel and rows at least that long (else an invalidArgument status).
bool validSource(const ImageView& source);

// True when width x height exceeds 60000 pixels: the user is asked first.
bool needsConfirmation(int32_t width, int32_t height);

// The prepared copy of the loaded picture, same pixel format as the source
// (24-bit rows padded to 4 bytes). Its buffer is kept and reused by later
// conversions, so a conversion of the same size touches no fresh memory.
class WorkImage {
 public:
  WorkImage() = default;
  WorkImage(const WorkImage&) = delete;
  WorkImage& operator=(const WorkImage&) = delete;

  int32_t width() const { return width_; }
  int32_t height() const { return height_; }
  int32_t bitsPerPixel() const { return bitsPerPixel_; }
  size_t stride() const { return stride_; }
  bool empty() const { return width_ == 0; }
  const uint8_t* data() const { return buffer_.get(); }
  ImageView view() const { return ImageView{buffer_.get(), width_, height_, stride_, bitsPerPixel_}; }

  // Gives the picture this shape with undefined contents, reusing the buffer
  // when it is large enough. False when the memory cannot be had; the old
  // buffer and shape are then kept.
  bool reshape(int32_t width, int32_t height, int32_t bitsPerPixel);
  uint8_t* mutableData() { return buffer_.get(); }
  void release();

 private:
  std::unique_ptr<uint8_t[]> buffer_;
  size_t capacity_ = 0;
  int32_t width_ = 0;
  int32_t height_ = 0;
  int32_t bitsPerPixel_ = 0;
  size_t stride_ = 0;
};

// What prepareWorkImage makes of a sourceWidth x sourceHeight picture: its
// size, and whether it is resized (else the source is copied as it is).
struct PreparedSize {
  PictureSize size;
  bool resized = false;
};
PreparedSize preparedSizeOf(int32_t sourceWidth, int32_t sourceHeight, float scaleFactor, float cellAspect);
// The same for prepareWorkImageAtSize at `target`.
PreparedSize preparedSizeAt(int32_t sourceWidth, int32_t sourceHeight, PictureSize target);

// Makes `work` the source resized to the target size, or an unscaled copy at
// a scale factor of exactly 1.0 or when the target equals the source size.
// Not OK: outOfMemory when not even the unscaled copy could be made,
// invalidArgument for a source validSource refuses, sourceIncomplete() when
// the gate gave up before the rows needed were there; `work` is then empty.
// The resize reads the source directly (no copy first) on up to threadCount
// threads. If the resized picture cannot be made, `work` becomes the unscaled
// copy and the status is still ok: the conversion goes on with it.
// With a `gate`, the source may still be being filled in top-down: the resize
// takes each old row as soon as the gate lets it (the copy waits for all of
// them), with the same result as without a gate. A gate whose source holds
// only some rows at once cannot give the copy: then outOfMemory when the
// resized picture could not be made, sourceIncomplete() when none is resized.
Status prepareWorkImage(const ImageView& source, float scaleFactor, float cellAspect, WorkImage& work,
                               int32_t threadCount = 1, SourceRowGate* gate = nullptr);

// The same to a given size (each side put within 1..kMaxWorkImageSide):
// resized unless it is the source's own size.
Status prepareWorkImageAtSize(const ImageView& source, PictureSize target, WorkImage& work,
                                     int32_t threadCount = 1, SourceRowGate* gate = nullptr);

// The same at a size worked out before (preparedSizeOf, preparedSizeAt) for
// a source of that size.
Status prepareWorkImage(const ImageView& source, PreparedSize prepared, WorkImage& work, int32_t threadCount = 1,
                        SourceRowGate* gate = nullptr);

// Fills `grid` with the work image's pixels as blue | green << 8 | red << 16
// (bits 24..31 unspecified), reusing its memory. outOfMemory when the memory
// cannot be had; the grid is then empty (0 x 0).
Status capturePixelGrid(const WorkImage& work, PixelGrid& grid);
// The same from any picture's rows (a picture converted at its own size
// needs no copy of it first).
Status capturePixelGrid(const ImageView& view, PixelGrid& grid);

}  // namespace textoril
