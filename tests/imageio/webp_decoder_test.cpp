// WebP files made with libwebp's writers: animations give their first frame on
// the canvas; lossy files their size and colour.
#include <gtest/gtest.h>

#include <string>

#include "fixtures.h"
#include "imageio/picture_loader.h"

namespace textoril {
namespace {

using fixtures::Bytes;
using fixtures::Rgb;

TEST(WebpDecoder, AnimationGivesItsFirstFrame) {
  fixtures::TempDir dir;
  Picture picture;
  ASSERT_TRUE(fixtures::loadBytes(dir, "animated.webp", fixtures::makeAnimatedWebp(9, 7, 4), picture));
  ASSERT_EQ(picture.width(), 9);
  ASSERT_EQ(picture.height(), 7);
  for (int32_t y = 0; y < 7; ++y) {
    // The first wrong pixel ends the test and prints its x and y.
    for (int32_t x = 0; x < 9; ++x) ASSERT_EQ(fixtures::pixelAt(picture, x, y), (Rgb{0, 255, 7})) << x << "," << y;
  }
}

TEST(WebpDecoder, LossyFileKeepsSizeAndColour) {
  fixtures::TempDir dir;
  // The lossy input starts as a PNG of one colour, because a flat area leaves the encoder no edges
  // to blur.
  const std::string png = dir.file("flat.png", fixtures::makePng({.width = 30, .height = 20, .bitDepth = 8,
                                                                  .colorType = 2,
                                                                  .rows = std::vector<Bytes>(20, [] {
                                                                    // One row is 30 pixels of three bytes, 90 in all,
                                                                    // and the same row is used 20 times.
                                                                    Bytes row;
                                                                    for (int i = 0; i < 30; ++i)
                                                                      row.insert(row.end(), {200, 120, 40});
                                                                    return row;
                                                                  }())}));
  // The single quotes keep a folder name with spaces in one shell argument. The cwebp program must
  // be on the PATH, or the test stops here.
  ASSERT_TRUE(fixtures::runCommand("cwebp -quiet -q 75 '" + png + "' -o '" + dir.path() + "/lossy.webp'"));
  Picture picture;
  ASSERT_TRUE(loadPicture(dir.path() + "/lossy.webp", picture));
  ASSERT_EQ(picture.width(), 30);
  ASSERT_EQ(picture.height(), 20);
  EXPECT_EQ(picture.bitsPerPixel(), 24);
  const Rgb middle = fixtures::pixelAt(picture, 15, 10);
  // Lossy coding shifts colours a little, so each channel may be off by 6: red passes from 194 to
  // 206.
  EXPECT_NEAR(middle.r, 200, 6);
  EXPECT_NEAR(middle.g, 120, 6);
  EXPECT_NEAR(middle.b, 40, 6);
}

}  // namespace
}  // namespace textoril
