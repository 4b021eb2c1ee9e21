/*
 * Builds small TIFF files in memory, loads them as pictures and compares size, pixels and alpha
 * with values worked out by hand, or expects the load to be refused. The files come from
 * fixtures::makeTiff; where a test needs a mislabelled, cut or garbled one, it edits the finished
 * bytes before loading. Loads go through the fixture's one picture slot, so within a test each
 * load meets what the previous one left there. The scheme table is also asked directly, with no
 * file, and the memory cap test changes the shared load limits and has to put them back.
 */
#include "imageio/tiff_decoder.h"

#include <gtest/gtest.h>
#include <tiffio.h>

#include <string>
#include <vector>

#include "fixtures.h"
#include "imageio/picture_loader.h"

namespace textoril {
namespace {

using fixtures::Bytes;
using fixtures::Rgb;
using fixtures::TiffImage;

// GoogleTest makes a new fixture object for each test, so the folder and the slot carry over
// between the loads of one test but not from one test to the next.
class TiffDecoderTest : public ::testing::Test {
 protected:
  bool load(const Bytes& bytes) { return fixtures::loadBytes(dir_, "picture.tif", bytes, slot_); }

  fixtures::TempDir dir_;
  Picture slot_;
};

// Sets the value of a SHORT tag in the first directory of a little-endian file.
void patchShortTag(Bytes& file, uint16_t tag, uint16_t value) {
  // The header holds the directory's offset in bytes 4 to 7, lowest byte first: 08 01 00 00 gives
  // 264. The top byte is widened to unsigned first, since shifting a promoted int by 24 could
  // reach the sign bit.
  const uint32_t directory = file[4] | (file[5] << 8) | (file[6] << 16) | (uint32_t{file[7]} << 24);
  const uint32_t count = file[directory] | (file[directory + 1] << 8);
  for (uint32_t i = 0; i < count; ++i) {
    // Entries follow the two-byte count and take 12 bytes each: tag at 0, type at 2, value count
    // at 4, value at 8. A single SHORT sits in the first two bytes of the value field, so only
    // bytes 8 and 9 are rewritten.
    uint8_t* entry = &file[directory + 2 + i * 12];
    if ((entry[0] | (entry[1] << 8)) == tag) {
      entry[8] = static_cast<uint8_t>(value);
      entry[9] = static_cast<uint8_t>(value >> 8);
      return;
    }
  }
  // Without this failure a missing tag would leave the file unpatched, and the caller would be
  // testing a different file than it names.
  ADD_FAILURE() << "tag " << tag << " not found";
}

// A single extra sample marked as alpha becomes the alpha channel: unassociated colours are
// multiplied by it, associated ones are kept as stored, even 7 8 9 at alpha 0. With an unspecified
// extra sample, or with two of them, the picture is opaque and the colours stay untouched.
TEST_F(TiffDecoderTest, ExtraSamplesDecideColourAndAlpha) {
  constexpr uint16_t kUnassociated = EXTRASAMPLE_UNASSALPHA;
  constexpr uint16_t kAssociated = EXTRASAMPLE_ASSOCALPHA;
  constexpr uint16_t kUnspecified = EXTRASAMPLE_UNSPECIFIED;
  const struct {
    const char* name;
    int colourSamples;  // 1 grey, 3 RGB
    std::vector<uint16_t> extras;
    std::vector<uint8_t> stored;  // two pixels, every sample
    Rgb want[2];
    uint8_t alpha[2];
  } cases[] = {
      // Each colour times alpha / 255, rounded down: 3 at 128 gives 1, not 2.
      {"RGB, one unassociated alpha", 3, {kUnassociated}, {3, 200, 255, 128, 200, 100, 50, 0},
       {{1, 100, 128}, {0, 0, 0}}, {128, 0}},
      {"RGB, the same at alpha 128", 3, {kUnassociated}, {200, 100, 50, 128, 254, 1, 255, 255},
       {{100, 50, 25}, {254, 1, 255}}, {128, 255}},
      {"grey, one unassociated alpha", 1, {kUnassociated}, {3, 128, 77, 0}, {{1, 1, 1}, {0, 0, 0}}, {128, 0}},
      {"RGB, one associated alpha", 3, {kAssociated}, {100, 50, 25, 128, 7, 8, 9, 0},
       {{100, 50, 25}, {7, 8, 9}}, {128, 0}},
      {"grey, one associated alpha", 1, {kAssociated}, {77, 128, 200, 0}, {{77, 77, 77}, {200, 200, 200}},
       {128, 0}},
      {"RGB, unassociated alpha and one more", 3, {kUnassociated, kUnspecified},
       {200, 100, 50, 128, 9, 3, 2, 1, 0, 0}, {{200, 100, 50}, {3, 2, 1}}, {255, 255}},
      {"RGB, associated alpha and one more", 3, {kAssociated, kUnassociated},
       {200, 100, 50, 0, 0, 3, 2, 1, 7, 7}, {{200, 100, 50}, {3, 2, 1}}, {255, 255}},
      {"RGB, one unspecified extra sample", 3, {kUnspecified}, {200, 100, 50, 0, 1, 2, 3, 9},
       {{200, 100, 50}, {1, 2, 3}}, {255, 255}},
      {"RGB, no extra sample", 3, {}, {200, 100, 50, 1, 2, 3}, {{200, 100, 50}, {1, 2, 3}}, {255, 255}},
      {"grey, no extra sample", 1, {}, {77, 200}, {{77, 77, 77}, {200, 200, 200}}, {255, 255}},
  };
  for (const auto& c : cases) {
    for (const int bits : {8, 16}) {
      SCOPED_TRACE(testing::Message() << c.name << ", " << bits << " bits");
      TiffImage image{.width = 2,
                      .height = 1,
                      .samplesPerPixel = c.colourSamples + static_cast<int>(c.extras.size()),
                      .photometric = c.colourSamples == 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK,
                      .samples = c.stored,
                      .bitsPerSample = bits,
                      .extraSamples = c.extras};
      // 16-bit v x 257 is exactly v in 8 bits, however the reader narrows it.
      for (const uint8_t v : c.stored) image.samples16.push_back(static_cast<uint16_t>(v * 257));
      const Bytes file = fixtures::makeTiff(image);
      ASSERT_FALSE(file.empty());
      ASSERT_TRUE(load(file));
      ASSERT_EQ(slot_.bitsPerPixel(), 32);
      for (int32_t x = 0; x < 2; ++x) {
        EXPECT_EQ(fixtures::pixelAt(slot_, x, 0), c.want[x]) << x;
        EXPECT_EQ(fixtures::alphaAt(slot_, x, 0), c.alpha[x]) << x;
      }
    }
  }
}

// The orientation tag turns the picture as EXIF does (the same values): grey
// here, where the reader's own row order once decided alone.
TEST_F(TiffDecoderTest, OrientationTurnsTheStoredGreyPicture) {
  // 3 x 2 grey: stored row 0 is a b c = 10 20 30, stored row 1 is d e f = 40 50 60.
  const Bytes pixels{10, 20, 30, 40, 50, 60};
  // Each string is one expected row from the top, each letter a stored pixel. The last four
  // orientations swap the sides, so 3 x 2 becomes 2 x 3; RIGHTTOP starts with d, the value 40.
  const struct {
    int orientation;
    std::vector<std::string> rows;
  } cases[] = {{ORIENTATION_TOPLEFT, {"abc", "def"}},    {ORIENTATION_TOPRIGHT, {"cba", "fed"}},
               {ORIENTATION_BOTRIGHT, {"fed", "cba"}},   {ORIENTATION_BOTLEFT, {"def", "abc"}},
               {ORIENTATION_LEFTTOP, {"ad", "be", "cf"}}, {ORIENTATION_RIGHTTOP, {"da", "eb", "fc"}},
               {ORIENTATION_RIGHTBOT, {"fc", "eb", "da"}}, {ORIENTATION_LEFTBOT, {"cf", "be", "ad"}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.orientation);
    ASSERT_TRUE(load(fixtures::makeTiff({.width = 3, .height = 2, .samplesPerPixel = 1,
                                         .orientation = c.orientation, .samples = pixels})));
    // Fatal checks, because the loops below run over the loaded size and index the expected
    // strings with it; a larger picture would read past their ends.
    ASSERT_EQ(slot_.height(), static_cast<int32_t>(c.rows.size()));
    ASSERT_EQ(slot_.width(), static_cast<int32_t>(c.rows[0].size()));
    for (int32_t y = 0; y < slot_.height(); ++y) {
      for (int32_t x = 0; x < slot_.width(); ++x) {
        // A letter's distance from 'a' is its index in the stored pixels: 'e' gives 4, so 50. One
        // channel is enough to tell the six greys apart.
        EXPECT_EQ(fixtures::pixelAt(slot_, x, y).g, pixels[static_cast<size_t>(c.rows[y][x] - 'a')]) << x << "," << y;
      }
    }
  }
}

TEST_F(TiffDecoderTest, CompressionSchemesOutsideTheListAreRefused) {
  Bytes samples;
  // Blue counts the pixels in row order, so it tells where a pixel came from; red and green are
  // constant.
  for (int i = 0; i < 16 * 16; ++i) samples.insert(samples.end(), {200, 100, static_cast<uint8_t>(i)});
  const struct {
    int compression;
    bool loads;
  } written[] = {{COMPRESSION_NONE, true},          {COMPRESSION_LZW, true},
                 {COMPRESSION_PACKBITS, true},      {COMPRESSION_JPEG, true},
                 {COMPRESSION_ADOBE_DEFLATE, false}, {COMPRESSION_DEFLATE, false},
                 {COMPRESSION_PIXARLOG, false}};
  for (const auto& c : written) {
    SCOPED_TRACE(c.compression);
    const Bytes file = fixtures::makeTiff(
        {.width = 16, .height = 16, .samplesPerPixel = 3, .compression = c.compression, .samples = samples});
    ASSERT_FALSE(file.empty());
    ASSERT_EQ(load(file), c.loads);
    if (c.loads) {
      // Pixel 5,3 is number 3 x 16 + 5 = 53, hence the blue expected below. The tolerances are
      // there for JPEG, which does not keep samples exactly.
      const Rgb got = fixtures::pixelAt(slot_, 5, 3);
      EXPECT_NEAR(got.r, 200, 4);
      EXPECT_NEAR(got.g, 100, 4);
      EXPECT_NEAR(got.b, 53, 6);
    }
  }
  // Uncompressed data labelled with schemes the table refuses, or does not know.
  for (const uint16_t scheme : {6, 34661, 50000}) {
    // Built afresh for each scheme, so that only the compression tag differs from a file that
    // loads.
    Bytes file = fixtures::makeTiff({.width = 16, .height = 16, .samplesPerPixel = 3, .samples = samples});
    patchShortTag(file, TIFFTAG_COMPRESSION, scheme);
    EXPECT_FALSE(load(file)) << scheme;
    // Earlier loads in this test filled the slot, so this also shows that a refused file does not
    // leave an old picture behind.
    EXPECT_TRUE(slot_.empty());
  }
}

TEST_F(TiffDecoderTest, DecodableSchemeTable) {
  for (const unsigned yes : {1u, 2u, 3u, 4u, 5u, 7u, 32766u, 32771u, 32773u, 32809u, 34676u, 34677u}) {
    EXPECT_TRUE(tiffCompressionDecodable(yes)) << yes;
  }
  for (const unsigned no : {0u, 6u, 8u, 9u, 32909u, 32946u, 34661u, 34712u, 50000u, 65535u}) {
    EXPECT_FALSE(tiffCompressionDecodable(no)) << no;
  }
}

TEST_F(TiffDecoderTest, KindTheReaderCannotConvertLoadsBlack) {
  // Two samples labelled RGB: a recognised file the reader has no conversion for.
  ASSERT_TRUE(load(fixtures::makeTiff({.width = 4, .height = 2, .samplesPerPixel = 2,
                                       .photometric = PHOTOMETRIC_RGB, .samples = Bytes(16, 0xC8)})));
  ASSERT_EQ(slot_.width(), 4);
  for (int32_t y = 0; y < 2; ++y) {
    // Runs over the whole stride, so alpha and any row padding must be zero too. The stored
    // samples are all 0xC8, so any that slipped through would show.
    for (size_t i = 0; i < slot_.stride(); ++i) EXPECT_EQ(slot_.row(y)[i], 0);
  }
}

TEST_F(TiffDecoderTest, StripLargerThanTheMemoryCapIsNotReadAndTheLoadFails) {
  const Bytes file = fixtures::makeTiff(
      {.width = 256, .height = 256, .samplesPerPixel = 3, .compression = COMPRESSION_LZW,
       .samples = Bytes(256 * 256 * 3, 0x64)});
  const LoadLimits saved = loadLimits();
  LoadLimits tight = saved;
  tight.maxLibraryMemory = 64 << 10;  // the single strip holds 192 KiB
  setLoadLimits(tight);
  // The result is kept and checked only after the limits are restored, so that the tight cap
  // cannot reach later loads.
  const bool loadedTight = load(file);
  setLoadLimits(saved);
  EXPECT_FALSE(loadedTight);  // a picture none of whose pixels could be read is no picture
  EXPECT_TRUE(slot_.empty());
  // The same bytes load under the saved limits, which shows that the cap alone caused the failure.
  ASSERT_TRUE(load(file));
  EXPECT_EQ(fixtures::pixelAt(slot_, 100, 100), (Rgb{0x64, 0x64, 0x64}));
}

TEST_F(TiffDecoderTest, GarbledImageDataLoadsButACutDirectoryFails) {
  Bytes samples(8 * 8 * 3, 0x90);
  Bytes file = fixtures::makeTiff({.width = 8, .height = 8, .samplesPerPixel = 3,
                                   .compression = COMPRESSION_LZW, .samples = samples});
  file.resize(file.size() - 40);  // cuts into the directory: the file no longer opens
  EXPECT_FALSE(load(file));
  Bytes garbled = fixtures::makeTiff({.width = 8, .height = 8, .samplesPerPixel = 3,
                                      .compression = COMPRESSION_LZW, .samples = samples});
  // Starts at 8 to leave the header and its directory offset whole. XOR with a nonzero value
  // changes each of the six bytes, whatever it held.
  for (size_t i = 8; i < 14; ++i) garbled[i] ^= 0x5A;  // the strip's LZW data, just after the header
  EXPECT_TRUE(load(garbled));
  // Only the width is checked, as the pixels decoded from damaged data are not specified here.
  EXPECT_EQ(slot_.width(), 8);
}

}  // namespace
}  // namespace textoril
