// Small pictures built in memory in the layout the loaders produce: rows top
// first, blue-green-red (+ a fourth byte at 32 bits), 24-bit rows padded to 4.
#pragma once

#include <cstdint>
#include <random>
#include <vector>

#include "engine/engine.h"

namespace textoril::testing {

// Owns the pixel bytes. Coordinates are not checked, so callers must stay within width and height.
struct TestPicture {
  int32_t width = 0;
  int32_t height = 0;
  int32_t bitsPerPixel = 24;
  size_t stride = 0;
  std::vector<uint8_t> bytes;

  TestPicture(int32_t w, int32_t h, int32_t bpp) : width(w), height(h), bitsPerPixel(bpp) {
    // Rounds the row length up to a multiple of 4: 5 pixels at 24 bits need 15 bytes and get a
    // stride of 16, while 32-bit rows are multiples already.
    stride = (static_cast<size_t>(w) * static_cast<size_t>(bpp / 8) + 3) & ~static_cast<size_t>(3);
    bytes.assign(stride * static_cast<size_t>(h), 0xEE);  // padding keeps a tell-tale value
  }
  int channels() const { return bitsPerPixel / 8; }
  uint8_t* pixel(int32_t x, int32_t y) {
    return bytes.data() + static_cast<size_t>(y) * stride + static_cast<size_t>(x) * static_cast<size_t>(channels());
  }
  const uint8_t* pixel(int32_t x, int32_t y) const {
    return bytes.data() + static_cast<size_t>(y) * stride + static_cast<size_t>(x) * static_cast<size_t>(channels());
  }
  void set(int32_t x, int32_t y, uint8_t blue, uint8_t green, uint8_t red, uint8_t fourth = 0) {
    uint8_t* p = pixel(x, y);
    p[0] = blue;
    p[1] = green;
    p[2] = red;
    if (channels() == 4) p[3] = fourth;
  }
  // Draws four values per pixel at 24 bits too, where set drops the fourth. Padding is not touched
  // and keeps its 0xEE.
  void fillRandom(uint32_t seed) {
    std::mt19937 random(seed);
    for (int32_t y = 0; y < height; ++y) {
      for (int32_t x = 0; x < width; ++x) {
        set(x, y, static_cast<uint8_t>(random()), static_cast<uint8_t>(random()), static_cast<uint8_t>(random()),
            static_cast<uint8_t>(random()));
      }
    }
  }
  // Hands out the pointer into this picture's bytes, so the picture has to outlive the view's use.
  ImageView view() const { return ImageView{bytes.data(), width, height, stride, bitsPerPixel}; }
};

}  // namespace textoril::testing
