/*
 * Turns a source picture into the pixels a conversion reads: a size is worked out, the picture is
 * resized or copied into a reusable WorkImage, and rows are unpacked into a gapless PixelGrid. The
 * prepare functions differ only in where the size comes from; each checks the source first and
 * then hands over to prepareAtSize. That step falls back to an unscaled copy when the resize runs
 * out of memory, and empties the work image whenever it returns a failure.
 */
#include "engine/image_preparation.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <exception>
#include <new>

#include "common/checked_size.h"
#include "engine/area_resize.h"
#include "engine/size_arithmetic.h"

namespace textoril {
namespace {

int32_t ceilToSide(float value) {
  const float up = std::ceil(value);
  // Written as a negated comparison because NaN fails every comparison and so ends up here.
  if (!(up >= 1.0f)) return 1;  // also NaN
  // Must come before the cast, since converting a float beyond the int32_t range is undefined.
  if (up >= static_cast<float>(kMaxWorkImageSide)) return kMaxWorkImageSide;
  return static_cast<int32_t>(up);
}

}  // namespace

bool validSource(const ImageView& source) {
  // The order matters: width and depth are known to be small and positive before the row length is
  // multiplied out for the stride test.
  return source.data != nullptr && source.width >= 1 && source.width <= kMaxWorkImageSide && source.height >= 1 &&
         source.height <= kMaxWorkImageSide && (source.bitsPerPixel == 24 || source.bitsPerPixel == 32) &&
         source.stride >= static_cast<size_t>(source.width) * static_cast<size_t>(source.bitsPerPixel / 8);
}

namespace {

bool copyUnscaled(const ImageView& source, WorkImage& work) {
  if (!work.reshape(source.width, source.height, source.bitsPerPixel)) return false;
  const size_t rowBytes = static_cast<size_t>(source.width) * static_cast<size_t>(source.bitsPerPixel / 8);
  for (int32_t y = 0; y < source.height; ++y) {
    // Row by row, because the two strides may differ. A 24-bit row of 5 pixels has 15 bytes in a
    // stride of 16, so one padding byte is zeroed.
    uint8_t* out = work.mutableData() + static_cast<size_t>(y) * work.stride();
    std::memcpy(out, source.row(y), rowBytes);
    std::memset(out + rowBytes, 0, work.stride() - rowBytes);
  }
  return true;
}

}  // namespace

float computeScaleFactor(int32_t position) {
  // The size label's percentage, in single precision, then / 100.
  return static_cast<float>(static_cast<double>(sizePercent(position)) / 100.0);
}

PictureSize computeTargetSize(int32_t sourceWidth, int32_t sourceHeight, float scaleFactor, float cellAspect) {
  const double width = static_cast<double>(sourceWidth) * static_cast<double>(scaleFactor);
  const double height = static_cast<double>(sourceHeight) * static_cast<double>(cellAspect) * static_cast<double>(scaleFactor);
  // Rounding to float before the ceiling drops the tiny excess of a float scale: 10 pixels at 0.1f
  // give 1.0000000149 in double, which becomes 1 and not 2.
  return PictureSize{ceilToSide(static_cast<float>(width)), ceilToSide(static_cast<float>(height))};
}

bool needsConfirmation(int32_t width, int32_t height) {
  // Multiplied in 64 bits so large sides cannot overflow. 300 x 200 is exactly the limit and is
  // not asked about.
  return static_cast<int64_t>(width) * static_cast<int64_t>(height) > kConfirmationPixelLimit;
}

bool WorkImage::reshape(int32_t width, int32_t height, int32_t bitsPerPixel) {
  size_t stride = 0;
  size_t bytes = 0;
  // Negative sides are refused before the casts, which would turn them into huge sizes. Results go
  // to locals, so a refusal leaves the members untouched.
  if (width < 0 || height < 0 || !pictureStride(static_cast<size_t>(width), bitsPerPixel, stride) ||
      !checkedMultiply(stride, static_cast<size_t>(height), bytes)) {
    return false;
  }
  if (bytes > capacity_) {
    // Allocated before the old buffer goes, so a failure keeps the old picture.
    std::unique_ptr<uint8_t[]> fresh(new (std::nothrow) uint8_t[bytes]);
    if (!fresh) return false;
    buffer_ = std::move(fresh);
    capacity_ = bytes;
  }
  width_ = width;
  height_ = height;
  bitsPerPixel_ = bitsPerPixel;
  stride_ = stride;
  return true;
}

void WorkImage::release() {
  buffer_.reset();
  // Has to drop to 0 with the buffer, or the next reshape would take the null buffer for one that
  // is large enough.
  capacity_ = 0;
  width_ = height_ = bitsPerPixel_ = 0;
  stride_ = 0;
}

namespace {

Status prepareAtSize(const ImageView& source, PictureSize target, bool resize, WorkImage& work,
                     int32_t threadCount, SourceRowGate* gate) {
  // The first reshape allocates beside the old buffer; only if that fails is the old one released
  // and the reshape tried again.
  if (resize) {
    // The old contents are not needed, so give up the buffer first when a
    // larger one must be had; that keeps the peak memory at one picture.
    if (work.reshape(target.width, target.height, source.bitsPerPixel) ||
        (work.release(), work.reshape(target.width, target.height, source.bitsPerPixel))) {
      Status status =
          gate == nullptr
              ? areaResize(source, work.mutableData(), target.width, target.height, work.stride(), threadCount)
              : areaResize(source, work.mutableData(), target.width, target.height, work.stride(), threadCount, *gate);
      if (status.ok()) return status;
      // Running out of memory falls through to the unscaled copy below; any other failure ends the
      // preparation.
      if (!status.is(Status::Code::outOfMemory)) {  // the gate gave up
        work.release();
        return status;
      }
    }
  }
  // The copy needs every row at once, which a source holding only some cannot give.
  if (gate != nullptr && gate->rowsHeldAtOnce() > 0 && gate->rowsHeldAtOnce() < source.height) {
    work.release();
    return resize ? Status::OutOfMemory() : sourceIncomplete();
  }
  // Wait for the last row before copying, since the source may still be filling and memcpy would
  // take unfinished rows.
  if (gate != nullptr && !gate->waitForRows(source.height)) {
    work.release();
    return sourceIncomplete();
  }
  if (copyUnscaled(source, work)) return Status::Ok();
  // A failed reshape keeps the earlier picture, so it is released here to keep it from passing for
  // this one.
  work.release();
  return Status::OutOfMemory();
}

}  // namespace

PreparedSize preparedSizeOf(int32_t sourceWidth, int32_t sourceHeight, float scaleFactor, float cellAspect) {
  const PictureSize target = computeTargetSize(sourceWidth, sourceHeight, scaleFactor, cellAspect);
  // Small pictures can round back to their own size: 1 x 1 at scale 0.25 is still 1 x 1 and is
  // copied.
  return PreparedSize{target, scaleFactor != 1.0f && !(target == PictureSize{sourceWidth, sourceHeight})};
}

PreparedSize preparedSizeAt(int32_t sourceWidth, int32_t sourceHeight, PictureSize target) {
  // Clamped before the comparison, so a request for 40000 x 100 on a 32767 x 100 source counts as
  // unresized.
  target.width = std::clamp(target.width, 1, kMaxWorkImageSide);
  target.height = std::clamp(target.height, 1, kMaxWorkImageSide);
  return PreparedSize{target, !(target == PictureSize{sourceWidth, sourceHeight})};
}

static Status invalidSource() { return Status::Error(Status::Code::invalidArgument, translate("kein Bild")); }

Status prepareWorkImage(const ImageView& source, float scaleFactor, float cellAspect, WorkImage& work,
                        int32_t threadCount, SourceRowGate* gate) {
  if (!validSource(source)) return invalidSource();
  const PreparedSize prepared = preparedSizeOf(source.width, source.height, scaleFactor, cellAspect);
  return prepareAtSize(source, prepared.size, prepared.resized, work, threadCount, gate);
}

Status prepareWorkImageAtSize(const ImageView& source, PictureSize target, WorkImage& work,
                              int32_t threadCount, SourceRowGate* gate) {
  if (!validSource(source)) return invalidSource();
  const PreparedSize prepared = preparedSizeAt(source.width, source.height, target);
  return prepareAtSize(source, prepared.size, prepared.resized, work, threadCount, gate);
}

Status prepareWorkImage(const ImageView& source, PreparedSize prepared, WorkImage& work, int32_t threadCount,
                        SourceRowGate* gate) {
  if (!validSource(source)) return invalidSource();
  return prepareAtSize(source, prepared.size, prepared.resized, work, threadCount, gate);
}

Status capturePixelGrid(const ImageView& view, PixelGrid& grid) {
  size_t count = 0;
  size_t bytes = 0;
  const bool fits = checkedMultiply(static_cast<size_t>(view.width), static_cast<size_t>(view.height), count) &&
                    checkedMultiply(count, sizeof(uint32_t), bytes);
  try {
    // Thrown so that an overflowing size shares the cleanup of a failed allocation.
    if (!fits) throw std::bad_alloc();
    grid.pixels.resize(count);
  } catch (const std::exception&) {  // std::bad_alloc, or std::length_error for absurd sizes
    // Assigning a new vector gives the memory back, which clear() would not do.
    grid.pixels = std::vector<uint32_t>();
    grid.width = grid.height = 0;
    return Status::OutOfMemory();
  }
  grid.width = view.width;
  grid.height = view.height;
  for (int32_t y = 0; y < view.height; ++y) {
    const uint8_t* src = view.row(y);
    uint32_t* out = grid.pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(view.width);
    // On a little-endian machine the bytes blue, green, red, fourth already form the wanted value,
    // so the row is copied whole and bits 24-31 carry the fourth byte.
    if (view.bitsPerPixel == 32 && std::endian::native == std::endian::little) {
      std::memcpy(out, src, static_cast<size_t>(view.width) * 4);
    } else {
      const size_t step = static_cast<size_t>(view.bitsPerPixel / 8);
      for (int32_t x = 0; x < view.width; ++x, src += step) {
        // Bytes 1, 2, 3 become 0x030201; bits 24-31 are 0 on this path.
        out[x] = static_cast<uint32_t>(src[0]) | static_cast<uint32_t>(src[1]) << 8 | static_cast<uint32_t>(src[2]) << 16;
      }
    }
  }
  return Status::Ok();
}

Status capturePixelGrid(const WorkImage& work, PixelGrid& grid) { return capturePixelGrid(work.view(), grid); }

}  // namespace textoril
