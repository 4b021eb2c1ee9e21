// A loaded picture: rows of blue-green-red pixels (a fourth byte in 32-bit
// pictures), top row first. Pure C++; the engine reads it through view().
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/image_view.h"

namespace textoril {

inline constexpr int32_t kMaxPictureSide = 32767;

class Picture {
 public:
  Picture() = default;
  ~Picture();
  Picture(const Picture&) = delete;
  Picture& operator=(const Picture&) = delete;
  Picture(Picture&& other) noexcept;
  Picture& operator=(Picture&& other) noexcept;

  // Makes a zero-filled picture (24 or 32 bits per pixel). Rows of 24-bit
  // pictures are padded to a multiple of 4 bytes. Returns false, leaving the
  // picture empty, for a side outside 1..kMaxPictureSide, another depth, or
  // when the memory cannot be had. Untouched pages cost nothing.
  bool allocate(int32_t width, int32_t height, int32_t bitsPerPixel);
  // The same, but keeping only a ring of `ringRows` rows: row y shares its
  // memory with rows y +- ringRows, so only rows the writer and the reader
  // agree on hold their pixels (a picture read once, top-down, as it is
  // decoded). A ring of 0 rows, or as many as the picture has, is allocate.
  bool allocateRing(int32_t width, int32_t height, int32_t bitsPerPixel, int32_t ringRows);
  void release();

  bool empty() const { return data_ == nullptr; }
  int32_t width() const { return width_; }    // 0 while empty
  int32_t height() const { return height_; }  // 0 while empty
  int32_t bitsPerPixel() const { return bitsPerPixel_; }
  size_t stride() const { return stride_; }
  // Rows kept in a ring (allocateRing), 0 when every row is kept.
  int32_t ringRows() const { return ringRows_; }
  uint8_t* data() { return data_; }
  const uint8_t* data() const { return data_; }
  uint8_t* row(int32_t y) { return data_ + rowOffset(y, stride_, ringRows_); }
  const uint8_t* row(int32_t y) const { return data_ + rowOffset(y, stride_, ringRows_); }
  // The pixels as the engine reads them; valid while the picture holds them.
  ImageView view() const { return ImageView{data_, width_, height_, stride_, bitsPerPixel_, ringRows_}; }

 private:
  uint8_t* data_ = nullptr;
  int32_t width_ = 0;
  int32_t height_ = 0;
  int32_t bitsPerPixel_ = 0;
  size_t stride_ = 0;
  int32_t ringRows_ = 0;
};

}  // namespace textoril
