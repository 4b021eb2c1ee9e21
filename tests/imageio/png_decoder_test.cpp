/*
 * Feeds generated PNG files through the loader and compares the decoded pixels with the samples
 * they were made from. A table covers the conversion of depths and colour types to 24 or 32 bits,
 * and further tests cover interlacing, a file cut off in its image data and damage in the header.
 * The last two differ in outcome: a cut in the image data still gives a picture, while a broken
 * header gives none.
 */
#include <gtest/gtest.h>
#include <png.h>

#include <cstring>
#include <random>

#include "fixtures.h"
#include "imageio/picture_loader.h"

namespace textoril {
namespace {

using fixtures::Bytes;
using fixtures::PngImage;
using fixtures::Rgb;

class PngDecoderTest : public ::testing::Test {
 protected:
  bool load(const Bytes& bytes) { return fixtures::loadBytes(dir_, "picture.png", bytes, slot_); }

  fixtures::TempDir dir_;
  Picture slot_;
};

// The length of row doubles as the expected width. For 32-bit cases alpha needs one entry per
// pixel, because the test indexes it alongside row.
struct PixelCase {
  const char* name;
  PngImage image;
  int bits;
  std::vector<Rgb> row;       // expected colours of row 0, left to right
  std::vector<uint8_t> alpha;  // expected alpha of row 0 (32-bit pictures)
};

TEST_F(PngDecoderTest, SamplesBecomeEightBitBgrWithoutGammaOrTransparency) {
  // Low depths are scaled to the full range: 0x1B holds the 2-bit samples 0, 1, 2, 3, which times
  // 85 give 0, 85, 170, 255, and 4-bit samples are multiplied by 17. 16-bit samples are cut, not
  // rounded, so 0x12FF becomes 0x12 and not 0x13. Transparency given beside a palette or grey
  // image is dropped and the result stays 24-bit; a real alpha channel makes it 32-bit, with the
  // colour of fully transparent pixels kept.
  const PixelCase cases[] = {
      {"rgba-transparent-white-stays-white",
       {.width = 2, .bitDepth = 8, .colorType = PNG_COLOR_TYPE_RGB_ALPHA, .rows = {{255, 255, 255, 0, 10, 20, 30, 200}}},
       32, {{255, 255, 255}, {10, 20, 30}}, {0, 200}},
      {"grey-1-bit", {.width = 2, .bitDepth = 1, .colorType = PNG_COLOR_TYPE_GRAY, .rows = {{0x80}}},
       24, {{255, 255, 255}, {0, 0, 0}}, {}},
      {"grey-2-bit", {.width = 4, .bitDepth = 2, .colorType = PNG_COLOR_TYPE_GRAY, .rows = {{0x1B}}},
       24, {{0, 0, 0}, {85, 85, 85}, {170, 170, 170}, {255, 255, 255}}, {}},
      {"grey-4-bit", {.width = 2, .bitDepth = 4, .colorType = PNG_COLOR_TYPE_GRAY, .rows = {{0x1F}}},
       24, {{17, 17, 17}, {255, 255, 255}}, {}},
      {"grey-16-bit-keeps-high-byte", {.width = 2, .bitDepth = 16, .colorType = PNG_COLOR_TYPE_GRAY,
                                       .rows = {{0x12, 0xFF, 0xAB, 0x80}}},
       24, {{0x12, 0x12, 0x12}, {0xAB, 0xAB, 0xAB}}, {}},
      {"rgb-16-bit-keeps-high-byte", {.width = 1, .bitDepth = 16, .colorType = PNG_COLOR_TYPE_RGB,
                                      .rows = {{0x12, 0xFF, 0x56, 0x80, 0x9A, 0x7F}}},
       24, {{0x12, 0x56, 0x9A}}, {}},
      {"grey-alpha-16-bit", {.width = 1, .bitDepth = 16, .colorType = PNG_COLOR_TYPE_GRAY_ALPHA,
                             .rows = {{0x40, 0xFF, 0x81, 0x01}}},
       32, {{0x40, 0x40, 0x40}}, {0x81}},
      {"palette-with-trns-stays-24-bit",
       {.width = 3, .bitDepth = 4, .colorType = PNG_COLOR_TYPE_PALETTE, .rows = {{0x01, 0x20}},
        .palette = {{255, 0, 0}, {0, 255, 0}, {1, 2, 3}}, .paletteAlpha = {0, 0, 0}},
       24, {{255, 0, 0}, {0, 255, 0}, {1, 2, 3}}, {}},
      {"grey-2-bit-with-trns-stays-24-bit",
       {.width = 2, .bitDepth = 2, .colorType = PNG_COLOR_TYPE_GRAY, .rows = {{0x90}}, .transparentGrey = 2},
       24, {{170, 170, 170}, {85, 85, 85}}, {}},
      {"grey-8-bit-with-trns", {.width = 2, .bitDepth = 8, .colorType = PNG_COLOR_TYPE_GRAY, .rows = {{7, 9}},
                                .transparentGrey = 7},
       24, {{7, 7, 7}, {9, 9, 9}}, {}},
  };
  for (const PixelCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes file = fixtures::makePng(c.image);
    ASSERT_FALSE(file.empty());
    ASSERT_TRUE(load(file));
    ASSERT_EQ(slot_.bitsPerPixel(), c.bits);
    ASSERT_EQ(slot_.width(), static_cast<int32_t>(c.row.size()));
    for (size_t x = 0; x < c.row.size(); ++x) {
      EXPECT_EQ(fixtures::pixelAt(slot_, static_cast<int32_t>(x), 0), c.row[x]) << "x=" << x;
      if (c.bits == 32) {
        EXPECT_EQ(fixtures::alphaAt(slot_, static_cast<int32_t>(x), 0), c.alpha[x]) << "x=" << x;
      }
    }
  }
}

// The same seed gives the same bytes on every run, since the standard fixes the output of mt19937,
// so a failure can be repeated.
Bytes noise(size_t count, unsigned seed) {
  std::mt19937 random(seed);
  Bytes out(count);
  for (uint8_t& b : out) b = static_cast<uint8_t>(random());
  return out;
}

// Expects a non-zero rowBytes that divides the sample count exactly, as the last slice is not
// shortened. For example, 38,400 bytes at 192 per row give 200 rows.
std::vector<Bytes> rowsOf(const Bytes& samples, size_t rowBytes) {
  std::vector<Bytes> rows;
  for (size_t at = 0; at < samples.size(); at += rowBytes) {
    rows.emplace_back(samples.begin() + static_cast<std::ptrdiff_t>(at),
                      samples.begin() + static_cast<std::ptrdiff_t>(at + rowBytes));
  }
  return rows;
}

// PNG interlacing works in 8 x 8 tiles, and neither 13 nor 11 is a multiple of 8, so incomplete
// tiles at the right and bottom edges are covered.
TEST_F(PngDecoderTest, InterlacedFileGivesTheSamePictureAsItsTwin) {
  for (const int colorType : {PNG_COLOR_TYPE_RGB, PNG_COLOR_TYPE_RGB_ALPHA, PNG_COLOR_TYPE_GRAY}) {
    const size_t channels = colorType == PNG_COLOR_TYPE_RGB ? 3 : colorType == PNG_COLOR_TYPE_GRAY ? 1 : 4;
    PngImage image{.width = 13, .height = 11, .bitDepth = 8, .colorType = colorType,
                 .rows = rowsOf(noise(13 * 11 * channels, 7), 13 * channels)};
    ASSERT_TRUE(load(fixtures::makePng(image)));
    // Moved out because the second load reuses slot_; the interlaced twin is then made from the
    // same samples with just the flag changed.
    Picture plain = std::move(slot_);
    image.interlaced = true;
    ASSERT_TRUE(load(fixtures::makePng(image)));
    ASSERT_EQ(slot_.stride(), plain.stride());
    for (int32_t y = 0; y < 11; ++y) {
      // Compares the full stride, padding included: a 24-bit row of 13 pixels has 39 bytes and is
      // stored in 40.
      EXPECT_EQ(std::memcmp(slot_.row(y), plain.row(y), plain.stride()), 0) << "colour type " << colorType << " row " << y;
    }
  }
}

TEST_F(PngDecoderTest, CutOffFileKeepsEarlierRowsAndBlackensFromTheBrokenRow) {
  const int32_t width = 64, height = 200;  // image data in several chunks
  const Bytes samples = noise(width * height * 3, 11);  // incompressible: image data spans the file
  const Bytes whole = fixtures::makePng({.width = width, .height = height, .bitDepth = 8,
                                         .colorType = PNG_COLOR_TYPE_RGB, .rows = rowsOf(samples, width * 3)});
  // Half of the file is gone, including its end, yet the load must succeed at full size.
  const Bytes cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(whole.size() / 2));
  ASSERT_TRUE(load(cut));
  ASSERT_EQ(slot_.width(), width);
  ASSERT_EQ(slot_.height(), height);
  // Finds the break by the leftmost pixel alone: the first row whose pixel 0 differs from the
  // source. The loop condition stops the search there, and the value stays at height if nothing
  // differs.
  int32_t firstBlack = height;
  for (int32_t y = 0; y < height && firstBlack == height; ++y) {
    const uint8_t* want = &samples[y * width * 3];
    if (fixtures::pixelAt(slot_, 0, y) != Rgb{want[0], want[1], want[2]}) firstBlack = y;
  }
  // Wide bounds around the expected middle: the break must fall in rows 6 to 149 of 200, which
  // rules out a picture that is black almost throughout or nearly complete.
  EXPECT_GT(firstBlack, 5);
  EXPECT_LT(firstBlack, height - 50);
  // Now every pixel counts. Rows above the break must match exactly, and the broken row itself
  // must be black across its full width, with no partly decoded remains.
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      const Rgb got = fixtures::pixelAt(slot_, x, y);
      const uint8_t* want = &samples[(y * width + x) * 3];
      if (y < firstBlack) {
        ASSERT_EQ(got, (Rgb{want[0], want[1], want[2]})) << x << "," << y;
      } else {
        ASSERT_EQ(got, (Rgb{0, 0, 0})) << x << "," << y;
      }
    }
  }
}

TEST_F(PngDecoderTest, DamagedChunksBeforeTheImageDataFail) {
  Bytes file = fixtures::makePng({.width = 2, .height = 2, .bitDepth = 8, .colorType = PNG_COLOR_TYPE_RGB,
                                  .rows = {Bytes(6, 1), Bytes(6, 2)}});
  Bytes badCrc = file;
  // The signature takes bytes 0 to 7, then the header chunk has its length at 8, type at 12, 13
  // data bytes from 16 and checksum at 29. Width and height fill 16 to 23, which puts the bit
  // depth at 24, and the chunk ends at 33.
  badCrc[29] ^= 0xFF;  // the header chunk's checksum
  Bytes badDepth = file;
  badDepth[24] = 3;  // bit depth 3 does not exist
  // Keeps the signature and an intact header chunk but nothing after it, so size and depth are
  // known and there is no image data.
  Bytes headerOnly(file.begin(), file.begin() + 33);
  for (const Bytes& bad : {badCrc, badDepth, headerOnly}) {
    EXPECT_FALSE(load(bad));
    EXPECT_TRUE(slot_.empty());
  }
}

}  // namespace
}  // namespace textoril
