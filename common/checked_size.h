// Overflow-checked size arithmetic for picture buffers: every width x height x
// bytes product, in the loaders and in the engine, goes through here.
// Header-only and free of anything else of the project, so every folder may include it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>

namespace textoril {

// out = a * b; false (out untouched) when the product does not fit in size_t.
inline bool checkedMultiply(size_t a, size_t b, size_t& out) {
  if (a != 0 && b > std::numeric_limits<size_t>::max() / a) return false;
  out = a * b;
  return true;
}

// out = a + b; false (out untouched) when the sum does not fit in size_t.
inline bool checkedAdd(size_t a, size_t b, size_t& out) {
  if (b > std::numeric_limits<size_t>::max() - a) return false;
  out = a + b;
  return true;
}

// Row stride of a picture: width x 3 rounded up to 4 bytes for 24 bits per
// pixel, width x 4 for 32. False for another depth or when it overflows.
inline bool pictureStride(size_t width, int bitsPerPixel, size_t& out) {
  size_t bytes = 0;
  if (bitsPerPixel == 24) {
    if (!checkedMultiply(width, 3, bytes) || !checkedAdd(bytes, 3, bytes)) return false;
    out = bytes & ~static_cast<size_t>(3);
    return true;
  }
  if (bitsPerPixel == 32) {
    if (!checkedMultiply(width, 4, bytes)) return false;
    out = bytes;
    return true;
  }
  return false;
}

// Bytes of a whole picture (stride x height). False for another depth than 24
// or 32 or when any step overflows.
inline bool pictureByteSize(size_t width, size_t height, int bitsPerPixel, size_t& out) {
  size_t stride = 0;
  if (!pictureStride(width, bitsPerPixel, stride)) return false;
  return checkedMultiply(stride, height, out);
}

}  // namespace textoril
