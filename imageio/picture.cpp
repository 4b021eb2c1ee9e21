#include "imageio/picture.h"

#include <sys/mman.h>

#include <cstdlib>
#include <utility>

#include "imageio/checked_size.h"

namespace textoril {

namespace {

// Large pictures come straight from the kernel, zero-filled, on 2 MiB aligned
// huge pages where the system allows: first touch of small pages is what
// dominates the cost of filling a freshly made picture.
constexpr size_t kHugePage = size_t{2} << 20;
constexpr size_t kMapThreshold = size_t{1} << 20;

// Every allocation is a mapping when its size reaches the threshold, so the
// size alone tells release which way to give it back.
uint8_t* allocateZeroed(size_t bytes) {
  if (bytes < kMapThreshold) return static_cast<uint8_t*>(std::calloc(bytes, 1));
  // Whole huge pages, plus one more so an aligned block of that length fits.
  size_t length = 0;
  size_t mapped = 0;
  if (!checkedAdd(bytes, kHugePage - 1, length)) return nullptr;
  length &= ~(kHugePage - 1);
  if (!checkedAdd(length, kHugePage, mapped)) return nullptr;
  void* base = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (base == MAP_FAILED) return nullptr;
  const uintptr_t start = reinterpret_cast<uintptr_t>(base);
  const uintptr_t aligned = (start + kHugePage - 1) & ~(kHugePage - 1);
  const uintptr_t end = start + mapped;
  // Give back the unused head and tail so only the aligned block stays mapped.
  if (aligned > start) munmap(base, aligned - start);
  if (aligned + length < end) munmap(reinterpret_cast<void*>(aligned + length), end - aligned - length);
  madvise(reinterpret_cast<void*>(aligned), length, MADV_HUGEPAGE);
  return reinterpret_cast<uint8_t*>(aligned);
}

void releaseZeroed(uint8_t* data, size_t bytes) {
  if (data == nullptr) return;
  if (bytes < kMapThreshold) {
    std::free(data);
    return;
  }
  munmap(data, (bytes + kHugePage - 1) & ~(kHugePage - 1));  // the aligned block's length
}

}  // namespace

Picture::~Picture() { release(); }

Picture::Picture(Picture&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      width_(std::exchange(other.width_, 0)),
      height_(std::exchange(other.height_, 0)),
      bitsPerPixel_(std::exchange(other.bitsPerPixel_, 0)),
      stride_(std::exchange(other.stride_, 0)) {}

Picture& Picture::operator=(Picture&& other) noexcept {
  if (this != &other) {
    release();
    data_ = std::exchange(other.data_, nullptr);
    width_ = std::exchange(other.width_, 0);
    height_ = std::exchange(other.height_, 0);
    bitsPerPixel_ = std::exchange(other.bitsPerPixel_, 0);
    stride_ = std::exchange(other.stride_, 0);
  }
  return *this;
}

bool Picture::allocate(int32_t width, int32_t height, int32_t bitsPerPixel) {
  release();
  if (width < 1 || width > kMaxPictureSide || height < 1 || height > kMaxPictureSide) return false;
  size_t stride = 0;
  size_t bytes = 0;
  if (!pictureStride(static_cast<size_t>(width), bitsPerPixel, stride) ||
      !checkedMultiply(stride, static_cast<size_t>(height), bytes)) {
    return false;
  }
  data_ = allocateZeroed(bytes);
  if (data_ == nullptr) return false;
  width_ = width;
  height_ = height;
  bitsPerPixel_ = bitsPerPixel;
  stride_ = stride;
  return true;
}

void Picture::release() {
  releaseZeroed(data_, stride_ * static_cast<size_t>(height_));
  data_ = nullptr;
  width_ = 0;
  height_ = 0;
  bitsPerPixel_ = 0;
  stride_ = 0;
}

}  // namespace textoril
