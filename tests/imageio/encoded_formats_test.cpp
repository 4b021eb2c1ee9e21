// WebP, AVIF, HEIC and JPEG XL files made in the test by Debian's own encoders
// from a PNG written here, loaded back: lossless files must give the PNG's
// pixels exactly; lossy HEIC its size and mean colour.
#include <gtest/gtest.h>
#include <png.h>

#include <cmath>
#include <string>
#include <vector>

#include "fixtures.h"
#include "imageio/picture_loader.h"

namespace textoril {
namespace {

using fixtures::Bytes;

// Odd sides catch row padding and chroma rounding; the samples vary in every
// channel (alpha too, with fully transparent pixels that keep their colour).
constexpr uint32_t kWidth = 37;
constexpr uint32_t kHeight = 23;

Bytes sourceSamples(bool alpha) {
  Bytes out;
  for (uint32_t y = 0; y < kHeight; ++y) {
    for (uint32_t x = 0; x < kWidth; ++x) {
      out.push_back(static_cast<uint8_t>(x * 7 + y * 3));
      out.push_back(static_cast<uint8_t>(200 - y * 8 + x));
      out.push_back(static_cast<uint8_t>((x * y) & 0xFF));
      if (alpha) out.push_back(static_cast<uint8_t>(x < 4 ? 0 : 255 - x * 5));
    }
  }
  return out;
}

std::string writeSourcePng(const fixtures::TempDir& dir, bool alpha) {
  const Bytes samples = sourceSamples(alpha);
  const size_t rowBytes = kWidth * (alpha ? 4 : 3);
  std::vector<Bytes> rows;
  for (uint32_t y = 0; y < kHeight; ++y) {
    rows.emplace_back(samples.begin() + static_cast<std::ptrdiff_t>(y * rowBytes),
                      samples.begin() + static_cast<std::ptrdiff_t>((y + 1) * rowBytes));
  }
  return dir.file(alpha ? "source-rgba.png" : "source-rgb.png",
                  fixtures::makePng({.width = kWidth, .height = kHeight, .bitDepth = 8,
                                     .colorType = alpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB,
                                     .rows = rows}));
}

// `command` has IN and OUT in place of the files.
std::string encode(const fixtures::TempDir& dir, const std::string& command, const std::string& in,
                   const std::string& name) {
  const std::string out = dir.path() + "/" + name;
  std::string line = command;
  line.replace(line.find("IN"), 2, "'" + in + "'");
  line.replace(line.find("OUT"), 3, "'" + out + "'");
  return fixtures::runCommand(line) ? out : std::string();
}

struct LosslessEncoder {
  const char* name;
  const char* command;
  bool keepsAlpha;
};

const std::vector<LosslessEncoder> kLossless = {
    // -exact keeps the colour of fully transparent pixels, as the PNG has it.
    {"cwebp.webp", "cwebp -quiet -lossless -exact IN -o OUT", true},
    {"cjxl.jxl", "cjxl IN OUT -d 0 -e 3 --quiet", true},
    {"avifenc.avif", "avifenc --lossless IN OUT", true},
};

TEST(EncodedFormats, LosslessFilesGiveThePngsPixels) {
  fixtures::TempDir dir;
  for (const bool alpha : {false, true}) {
    const std::string source = writeSourcePng(dir, alpha);
    const Bytes samples = sourceSamples(alpha);
    for (const LosslessEncoder& encoder : kLossless) {
      SCOPED_TRACE(std::string(encoder.name) + (alpha ? " with alpha" : " without alpha"));
      const std::string file = encode(dir, encoder.command, source, std::string(alpha ? "a-" : "o-") + encoder.name);
      ASSERT_FALSE(file.empty()) << "the encoder failed";
      Picture picture;
      ASSERT_TRUE(loadPicture(file, picture));
      ASSERT_EQ(picture.width(), static_cast<int32_t>(kWidth));
      ASSERT_EQ(picture.height(), static_cast<int32_t>(kHeight));
      const bool withAlpha = alpha && encoder.keepsAlpha;
      ASSERT_EQ(picture.bitsPerPixel(), withAlpha ? 32 : 24);
      const size_t channels = alpha ? 4 : 3;
      for (uint32_t y = 0; y < kHeight; ++y) {
        for (uint32_t x = 0; x < kWidth; ++x) {
          const uint8_t* want = &samples[(y * kWidth + x) * channels];
          const fixtures::Rgb got = fixtures::pixelAt(picture, static_cast<int32_t>(x), static_cast<int32_t>(y));
          ASSERT_EQ(got, (fixtures::Rgb{want[0], want[1], want[2]})) << "pixel " << x << "," << y;
          if (withAlpha) {
            ASSERT_EQ(fixtures::alphaAt(picture, static_cast<int32_t>(x), static_cast<int32_t>(y)), want[3]);
          }
        }
      }
    }
  }
}

// HEIC is lossy: the sides and the mean colour of each channel must hold.
TEST(EncodedFormats, LossyHeicKeepsSizeAndMeanColour) {
  fixtures::TempDir dir;
  const std::string source = writeSourcePng(dir, false);
  const Bytes samples = sourceSamples(false);
  for (const char* command : {"heif-enc -q 80 IN -o OUT", "heif-enc -q 30 -p chroma=420 IN -o OUT"}) {
    SCOPED_TRACE(command);
    const std::string file = encode(dir, command, source, "lossy.heic");
    ASSERT_FALSE(file.empty()) << "the encoder failed";
    Picture picture;
    ASSERT_TRUE(loadPicture(file, picture));
    ASSERT_EQ(picture.width(), static_cast<int32_t>(kWidth));
    ASSERT_EQ(picture.height(), static_cast<int32_t>(kHeight));
    EXPECT_EQ(picture.bitsPerPixel(), 24);
    double want[3] = {0, 0, 0};
    double got[3] = {0, 0, 0};
    for (uint32_t y = 0; y < kHeight; ++y) {
      for (uint32_t x = 0; x < kWidth; ++x) {
        const fixtures::Rgb p = fixtures::pixelAt(picture, static_cast<int32_t>(x), static_cast<int32_t>(y));
        got[0] += p.r;
        got[1] += p.g;
        got[2] += p.b;
        for (int c = 0; c < 3; ++c) want[c] += samples[(y * kWidth + x) * 3 + static_cast<size_t>(c)];
      }
    }
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(got[c] / (kWidth * kHeight), want[c] / (kWidth * kHeight), 4.0) << c;
  }
}

}  // namespace
}  // namespace textoril
