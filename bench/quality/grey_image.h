// A grey picture for comparisons: values from 0 (black) to 1 (white), row-major.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace textoril::quality {

// Keeps its samples in one vector, with (x, y) at y * width + x: in a picture 10 wide, (3, 2) is
// values[23]. at() checks no bounds, so callers keep x and y inside.
struct GreyImage {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<float> values;

  GreyImage() = default;
  GreyImage(int32_t w, int32_t h, float fill) : width(w), height(h), values(static_cast<size_t>(w) * static_cast<size_t>(h), fill) {}
  float& at(int32_t x, int32_t y) { return values[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)]; }
  float at(int32_t x, int32_t y) const {
    return values[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)];
  }
};

}  // namespace textoril::quality
