// A picture as the engine reads it, without owning it. Header-only and free of
// anything else of the project: the picture slot hands one out, the engine reads it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace textoril {

// Rows top first, `stride` bytes apart; pixels blue, green, red (and a fourth,
// unused byte at 32 bits per pixel). bitsPerPixel is 24 or 32.
struct ImageView {
  const uint8_t* data = nullptr;
  int32_t width = 0;
  int32_t height = 0;
  size_t stride = 0;
  int32_t bitsPerPixel = 0;
};

}  // namespace textoril
