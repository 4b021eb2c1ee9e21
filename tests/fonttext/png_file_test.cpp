// The --png file: whatever filter and compression level the writer picks for
// character pictures, libpng's own reader must give back every grey level.
#include <gtest/gtest.h>
#include <png.h>

#include <random>
#include <string>
#include <vector>

#include "fonttext/png_file.h"

namespace textoril {
namespace {

// Paper-white rows, repeated rows and rows of glyph-like edges, with the odd
// widths where a filter's row handling slips.
GreyPicture textLikePicture(int width, int height, uint32_t seed) {
  GreyPicture picture{width, height, std::vector<uint8_t>(static_cast<size_t>(width) * height, 255)};
  std::mt19937 random(seed);
  for (int y = 0; y < height; ++y) {
    uint8_t* row = &picture.pixels[static_cast<size_t>(y) * width];
    if (y % 7 == 6 && y > 0) {  // a row like the one above
      std::copy(row - width, row, row);
      continue;
    }
    if (y % 5 == 0) continue;  // blank
    for (int x = 0; x < width; ++x) {
      if (random() % 3 == 0) row[x] = static_cast<uint8_t>(random() % 4 == 0 ? random() : 0);
    }
  }
  return picture;
}

GreyPicture decode(const std::string& bytes) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  GreyPicture out;
  if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) return out;
  image.format = PNG_FORMAT_GRAY;
  out.width = static_cast<int>(image.width);
  out.height = static_cast<int>(image.height);
  out.pixels.resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, out.pixels.data(), 0, nullptr)) out.pixels.clear();
  return out;
}

TEST(GreyPngFile, EveryGreyLevelComesBack) {
  for (const auto& [width, height] : std::vector<std::pair<int, int>>{{1, 1}, {3, 9}, {257, 40}, {1000, 61}}) {
    SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
    const GreyPicture picture = textLikePicture(width, height, static_cast<uint32_t>(width * 31 + height));
    std::string bytes;
    const Status encoded = encodeGreyPng(picture, bytes);
    ASSERT_TRUE(encoded.ok()) << encoded.message();
    const GreyPicture back = decode(bytes);
    EXPECT_EQ(back.width, width);
    EXPECT_EQ(back.height, height);
    EXPECT_TRUE(back.pixels == picture.pixels);
  }
}

}  // namespace
}  // namespace textoril
