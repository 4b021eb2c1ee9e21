/*
 * Owns a picture's pixel block from allocation to release and moves it between objects without
 * copying pixels. Allocating drops the old block first and sets the fields only once the new one
 * exists, so a failure leaves the picture empty. Release works out the block's size again from
 * stride and rows, so those fields must stay in step with the pointer.
 */
#include "imageio/picture.h"

#include <cstdlib>
#include <utility>

#include "common/checked_size.h"
#include "imageio/huge_page_memory.h"

namespace textoril {

namespace {

// Large pictures come as zero-filled huge-page blocks; every allocation of at
// least the threshold is one, so the size alone tells release which way to
// give it back.
constexpr size_t kMapThreshold = size_t{1} << 20;

uint8_t* allocateZeroed(size_t bytes) {
  if (bytes < kMapThreshold) return static_cast<uint8_t*>(std::calloc(bytes, 1));
  return static_cast<uint8_t*>(mapHugePageBlock(bytes));
}

void releaseZeroed(uint8_t* data, size_t bytes) {
  if (data == nullptr) return;
  if (bytes < kMapThreshold) {
    std::free(data);
    return;
  }
  unmapHugePageBlock(data, bytes);
}

}  // namespace

Picture::~Picture() { release(); }

// The source ends with a null pointer and zeroed fields, so its destructor frees nothing.
Picture::Picture(Picture&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      width_(std::exchange(other.width_, 0)),
      height_(std::exchange(other.height_, 0)),
      bitsPerPixel_(std::exchange(other.bitsPerPixel_, 0)),
      stride_(std::exchange(other.stride_, 0)),
      ringRows_(std::exchange(other.ringRows_, 0)) {}

Picture& Picture::operator=(Picture&& other) noexcept {
  // Without this test a self-move would free the pixels it should keep.
  if (this != &other) {
    release();
    data_ = std::exchange(other.data_, nullptr);
    width_ = std::exchange(other.width_, 0);
    height_ = std::exchange(other.height_, 0);
    bitsPerPixel_ = std::exchange(other.bitsPerPixel_, 0);
    stride_ = std::exchange(other.stride_, 0);
    ringRows_ = std::exchange(other.ringRows_, 0);
  }
  return *this;
}

bool Picture::allocate(int32_t width, int32_t height, int32_t bitsPerPixel) {
  return allocateRing(width, height, bitsPerPixel, 0);
}

bool Picture::allocateRing(int32_t width, int32_t height, int32_t bitsPerPixel, int32_t ringRows) {
  release();
  if (width < 1 || width > kMaxPictureSide || height < 1 || height > kMaxPictureSide) return false;
  // A ring as tall as the picture saves nothing: 100 rows for height 100 become 0, every row kept.
  if (ringRows < 0 || ringRows >= height) ringRows = 0;
  size_t stride = 0;
  size_t bytes = 0;
  if (!pictureStride(static_cast<size_t>(width), bitsPerPixel, stride) ||
      !checkedMultiply(stride, static_cast<size_t>(ringRows > 0 ? ringRows : height), bytes)) {
    return false;
  }
  data_ = allocateZeroed(bytes);
  if (data_ == nullptr) return false;
  width_ = width;
  height_ = height;
  bitsPerPixel_ = bitsPerPixel;
  stride_ = stride;
  ringRows_ = ringRows;
  return true;
}

void Picture::release() {
  // The byte count must equal the one allocateRing used: a 24-bit 10 x 10 picture has stride 32,
  // so 320 bytes, which go to free.
  releaseZeroed(data_, stride_ * static_cast<size_t>(ringRows_ > 0 ? ringRows_ : height_));
  data_ = nullptr;
  width_ = 0;
  height_ = 0;
  bitsPerPixel_ = 0;
  stride_ = 0;
  ringRows_ = 0;
}

}  // namespace textoril
