/*
 * Builds JPEG bytes in memory, loads them through the picture loader and compares the resulting
 * 24-bit pixels with the samples that went in or with another decode. Each fixture test writes its
 * bytes into a temporary folder and decodes into one shared slot, so a picture needed after a
 * further load has to be moved out of it first. Damaged input must fail and leave the slot empty,
 * while a cut-off or many-scan file must still load. The memory formula is checked separately by
 * plain arithmetic, without a file.
 */
#include <gtest/gtest.h>

#include <random>

#include <cstdlib>
#include <cstring>

#include "fixtures.h"
#include "imageio/library_memory.h"
#include "imageio/picture_loader.h"

namespace textoril {
namespace {

using fixtures::Bytes;
using fixtures::JpegImage;
using fixtures::Rgb;

class JpegDecoderTest : public ::testing::Test {
 protected:
  bool load(const Bytes& bytes) { return fixtures::loadBytes(dir_, "picture.jpg", bytes, slot_); }
  // Moves the result out, so a later load can reuse slot_ without touching the returned picture.
  // EXPECT is used because ASSERT cannot appear in a function that returns a value.
  Picture take(const Bytes& bytes) {
    EXPECT_TRUE(load(bytes));
    return std::move(slot_);
  }

  fixtures::TempDir dir_;
  Picture slot_;
};

// Smooth enough for JPEG to keep values close, varied enough to catch swapped channels.
Bytes gradient(uint32_t width, uint32_t height, int components) {
  Bytes out;
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      // Red reaches 40 + 63 * 3 = 229 at the largest width used here, 64. From x = 72 it would
      // wrap past 255, and the sharp edge would break the closeness checks.
      const uint8_t values[4] = {static_cast<uint8_t>(40 + x * 3), static_cast<uint8_t>(60 + y * 2),
                                 static_cast<uint8_t>(200 - x - y), 30};
      out.insert(out.end(), values, values + components);
    }
  }
  return out;
}

bool samePixels(const Picture& a, const Picture& b) {
  if (a.width() != b.width() || a.height() != b.height() || a.stride() != b.stride()) return false;
  for (int32_t y = 0; y < a.height(); ++y) {
    // Compares width * 3 bytes, which assumes 24-bit pixels and leaves any row padding out of the
    // result.
    if (std::memcmp(a.row(y), b.row(y), static_cast<size_t>(a.width()) * 3) != 0) return false;
  }
  return true;
}

TEST_F(JpegDecoderTest, ColourFileGivesItsColoursAsBgr) {
  const Bytes samples = gradient(32, 24, 3);
  ASSERT_TRUE(load(fixtures::makeJpeg({.width = 32, .height = 24, .components = 3, .samples = samples})));
  EXPECT_EQ(slot_.bitsPerPixel(), 24);
  for (int32_t y = 0; y < 24; y += 5) {
    for (int32_t x = 0; x < 32; x += 7) {
      // Samples are packed without row padding, red first: pixel (7, 5) starts at (5 * 32 + 7) * 3
      // = 501.
      const uint8_t* want = &samples[(y * 32 + x) * 3];
      const Rgb got = fixtures::pixelAt(slot_, x, y);
      EXPECT_NEAR(got.r, want[0], 6) << x << "," << y;
      EXPECT_NEAR(got.g, want[1], 6) << x << "," << y;
      EXPECT_NEAR(got.b, want[2], 6) << x << "," << y;
    }
  }
}

TEST_F(JpegDecoderTest, GreyscaleGivesEqualRedGreenBlue) {
  const Bytes samples = gradient(24, 16, 1);
  ASSERT_TRUE(load(fixtures::makeJpeg({.width = 24, .height = 16, .components = 1, .samples = samples})));
  EXPECT_EQ(slot_.bitsPerPixel(), 24);
  for (int32_t y = 0; y < 16; ++y) {
    for (int32_t x = 0; x < 24; ++x) {
      const Rgb got = fixtures::pixelAt(slot_, x, y);
      ASSERT_EQ(got.r, got.g) << x << "," << y;
      ASSERT_EQ(got.g, got.b) << x << "," << y;
      ASSERT_NEAR(got.r, samples[y * 24 + x], 4) << x << "," << y;
    }
  }
}

TEST_F(JpegDecoderTest, ProgressiveFileGivesTheSamePictureAsBaseline) {
  for (const int components : {1, 3}) {
    // A height of 33 is one row more than four 8-pixel blocks, so the last block row is mostly
    // padding that must not reach the picture.
    JpegImage image{.width = 40, .height = 33, .components = components, .samples = gradient(40, 33, components)};
    const Picture baseline = take(fixtures::makeJpeg(image));
    image.progressive = true;
    const Picture progressive = take(fixtures::makeJpeg(image));
    // Exact equality is fair although JPEG is lossy: progressive mode sends the same quantised
    // coefficients in a different order.
    EXPECT_TRUE(samePixels(baseline, progressive)) << components << " components";
  }
}

TEST_F(JpegDecoderTest, FourComponentFilesAreConvertedToRgb) {
  // Flat patches of pure inks; Adobe files store 255 - ink.
  const struct {
    const char* name;
    uint8_t ink[4];  // C, M, Y, K as amounts of ink
    Rgb want;
  } patches[] = {
      {"paper", {0, 0, 0, 0}, {255, 255, 255}},
      {"black ink", {0, 0, 0, 255}, {0, 0, 0}},
      {"cyan", {255, 0, 0, 0}, {0, 255, 255}},
      {"magenta+yellow", {0, 255, 255, 0}, {255, 0, 0}},
      {"half black", {0, 0, 0, 128}, {127, 127, 127}},
  };
  for (const bool adobe : {true, false}) {
    for (const auto& patch : patches) {
      SCOPED_TRACE(std::string(patch.name) + (adobe ? " (Adobe)" : " (plain)"));
      Bytes samples;
      for (int i = 0; i < 16 * 16; ++i) {
        // Both variants must give the same colour. For half black, K = 128 is stored as 127 in the
        // Adobe file and as 128 in the plain one, and either way shows as 255 - 128 = 127.
        for (const uint8_t ink : patch.ink) samples.push_back(adobe ? static_cast<uint8_t>(255 - ink) : ink);
      }
      ASSERT_TRUE(load(fixtures::makeJpeg(
          {.width = 16, .height = 16, .components = 4, .adobeInverted = adobe, .samples = samples})));
      EXPECT_EQ(slot_.bitsPerPixel(), 24);
      const Rgb got = fixtures::pixelAt(slot_, 8, 8);
      EXPECT_NEAR(got.r, patch.want.r, 4);
      EXPECT_NEAR(got.g, patch.want.g, 4);
      EXPECT_NEAR(got.b, patch.want.b, 4);
    }
  }
}

TEST_F(JpegDecoderTest, CutOffFileLoadsWithEveryRowWritten) {
  const Bytes samples = gradient(64, 64, 3);
  const Bytes whole = fixtures::makeJpeg({.width = 64, .height = 64, .components = 3, .samples = samples});
  const Picture full = take(whole);
  // Two thirds of the bytes keep the headers and the first rows but lose the end of the scan data.
  const Bytes cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(whole.size() * 2 / 3));
  ASSERT_TRUE(load(cut));
  ASSERT_EQ(slot_.height(), 64);
  EXPECT_EQ(std::memcmp(slot_.row(0), full.row(0), 64 * 3), 0);  // before the cut: as decoded whole
  // After the cut the library fills in from missing data: grey, not left black.
  const Rgb last = fixtures::pixelAt(slot_, 63, 63);
  EXPECT_GT(last.r, 0);
  EXPECT_GT(last.g, 0);
  EXPECT_GT(last.b, 0);
}

TEST_F(JpegDecoderTest, FileOfHundredsOfScansStopsAfterTheCapWithRowsKept) {
  JpegImage image{.width = 48, .height = 40, .components = 1, .samples = gradient(48, 40, 1)};
  const Picture baseline = take(fixtures::makeJpeg(image));
  image.manyScans = true;
  const Bytes many = fixtures::makeJpeg(image);
  // Separates a failure to build the file from a failure to decode it.
  ASSERT_FALSE(many.empty());
  ASSERT_TRUE(load(many));
  ASSERT_EQ(slot_.height(), 40);
  // The last bit planes never arrive, so the picture is close to, not equal to, the whole decode.
  EXPECT_FALSE(samePixels(baseline, slot_));
  for (int32_t y = 0; y < 40; y += 3) {
    for (int32_t x = 0; x < 48; x += 5) {
      EXPECT_NEAR(fixtures::pixelAt(slot_, x, y).g, fixtures::pixelAt(baseline, x, y).g, 24) << x << "," << y;
    }
  }
}

TEST(LibraryMemory, GrowsWithThePictureAsFarAsItsDataBacksIt) {
  constexpr size_t kLimit = size_t{1} << 30;
  // So much data that the file size does not limit the result; these cases show the picture's own
  // need.
  constexpr uint64_t kLots = uint64_t{1} << 40;
  const struct {
    const char* name;
    uint64_t width, height, bytesPerPixel, dataBytes;
    size_t limit;
    size_t want;
  } cases[] = {
      {"small picture: what a megapixel needs", 640, 480, 6, kLots, kLimit, kPixelsWithoutBacking * 6 * 5 / 4},
      {"large picture: its need and a quarter", 20000, 10000, 6, kLots, kLimit, size_t{1500000000}},
      {"largest sides stay exact", 32767, 32767, 8, kLots, kLimit, size_t{10736762890}},
      {"a small file gets what its data backs", 20000, 10000, 6, 10000, kLimit, 10000 * kLibraryMemoryPerDataByte},
      {"a tiny file gets what a megapixel needs", 32767, 32767, 8, 100, kLimit, kPixelsWithoutBacking * 8 * 5 / 4},
      {"a lowered limit lowers that", 32767, 32767, 8, 10, size_t{1} << 20, size_t{1} << 20},
  };
  for (const auto& c : cases) {
    // The need is width * height * bytesPerPixel plus a quarter: 20000 * 10000 * 6 = 1.2e9 gives
    // 1.5e9, which may exceed the limit of 2^30 when the data backs it. The 32767-sided case needs
    // more than 32 bits, so it catches a narrowed multiplication.
    EXPECT_EQ(libraryMemoryFor(c.width, c.height, c.bytesPerPixel, c.dataBytes, c.limit), c.want) << c.name;
  }
}

TEST_F(JpegDecoderTest, ProgressiveMemoryCapGrowsWithPicturesTheirDataBacks) {
  const LoadLimits saved = loadLimits();
  LoadLimits tight = saved;
  tight.maxLibraryMemory = 64 << 10;  // far below what the file below needs
  // A progressive file keeps every coefficient: 320 x 320 grey needs 200 KiB,
  // which its detailed data backs.
  std::mt19937 random(5);
  // Noise compresses badly, which makes the file large for its pixel count, and the fixed seed
  // repeats the same bytes on every run. At two bytes per coefficient, 320 * 320 * 2 is 204800
  // bytes, over three times the 65536 allowed above.
  Bytes noise(320 * 320);
  for (uint8_t& v : noise) v = static_cast<uint8_t>(random());
  const Bytes detailed =
      fixtures::makeJpeg({.width = 320, .height = 320, .components = 1, .progressive = true, .samples = noise});
  setLoadLimits(tight);
  // The result is kept and checked after the saved limits are back, so that later tests do not run
  // under the tight ones.
  const bool detailedLoaded = load(detailed);
  setLoadLimits(saved);
  EXPECT_TRUE(detailedLoaded);
}

TEST_F(JpegDecoderTest, DamagedHeadersFail) {
  const Bytes good = fixtures::makeJpeg({.width = 8, .height = 8, .components = 3, .samples = gradient(8, 8, 3)});
  // A start marker followed directly by the end marker: a JPEG with no picture in it.
  Bytes noFrame{0xFF, 0xD8, 0xFF, 0xD9};
  Bytes twoComponents = good;
  // Find the frame header (FF C0) and claim 2 components, a colour space with no RGB conversion.
  for (size_t i = 0; i + 10 < twoComponents.size(); ++i) {
    if (twoComponents[i] == 0xFF && twoComponents[i + 1] == 0xC0) {
      // Counted from the marker's FF: two marker bytes, two of length, one of precision, two of
      // height, two of width, then the component count at offset 9. The loop bound keeps that
      // offset inside the file.
      twoComponents[i + 9] = 2;
      break;
    }
  }
  Bytes zeroHeight = good;
  for (size_t i = 0; i + 10 < zeroHeight.size(); ++i) {
    if (zeroHeight[i] == 0xFF && zeroHeight[i + 1] == 0xC0) {
      // Height is a two-byte value at offsets 5 and 6, so both are cleared.
      zeroHeight[i + 5] = 0;
      zeroHeight[i + 6] = 0;
      break;
    }
  }
  // The last case keeps 20 bytes of the good file, which ends it within the headers.
  for (const Bytes& bad : {noFrame, twoComponents, zeroHeight, Bytes(good.begin(), good.begin() + 20)}) {
    EXPECT_FALSE(load(bad));
    EXPECT_TRUE(slot_.empty());
  }
}

}  // namespace
}  // namespace textoril
