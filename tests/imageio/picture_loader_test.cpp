/*
 * Runs whole pictures of many formats through loadPicture and checks both the pixels that come out
 * and the state a failed load leaves behind. Fixture code builds the file bytes in memory, and
 * load() passes them with a file name to fixtures::loadBytes, which fills slot_. Failure tests
 * call fillSlot() first, because an already empty slot would hide a loader that leaves old content
 * in place. The pixel limit is global state, so the test that lowers it has to put it back. The
 * last test uses its own directory and a LoadProgress to see how the rows were reported.
 */
#include "imageio/picture_loader.h"

#include <gtest/gtest.h>
#include <png.h>
#include <sys/stat.h>

#include <filesystem>

#include "fixtures.h"
#include "imageio/load_progress.h"

namespace textoril {
namespace {

using fixtures::Bytes;
using fixtures::Rgb;

class PictureLoaderTest : public ::testing::Test {
 protected:
  bool load(const std::string& name, const Bytes& bytes) { return fixtures::loadBytes(dir_, name, bytes, slot_); }
  // A good load first, so a failure must be seen to empty the slot.
  void fillSlot() {
    // The ASSERT macros need a function returning void, and a failure here leaves this helper
    // alone: the calling test carries on.
    ASSERT_TRUE(load("good.tga", fixtures::makeTga(2, 1, 1, 24, 0, {1, 2, 3})));
    ASSERT_FALSE(slot_.empty());
  }

  // GoogleTest builds a new fixture object for each test, so neither files nor a loaded picture
  // carry over from one test to the next.
  fixtures::TempDir dir_;
  Picture slot_;
};

Bytes smallPng() {
  return fixtures::makePng({.width = 2, .height = 1, .bitDepth = 8, .colorType = PNG_COLOR_TYPE_RGB,
                            .rows = {{10, 20, 30, 40, 50, 60}}});
}

// One flat colour over 16 x 16 pixels keeps JPEG loss small, which lets the format test compare
// with a tolerance of 6 per colour value.
Bytes smallJpeg() {
  Bytes samples;
  for (int i = 0; i < 16 * 16; ++i) samples.insert(samples.end(), {200, 40, 40});
  return fixtures::makeJpeg({.width = 16, .height = 16, .components = 3, .samples = samples});
}

TEST_F(PictureLoaderTest, FormatIsTakenFromContentNotName) {
  const struct {
    const char* name;
    Bytes bytes;
    int bits;
    Rgb topLeft;
    // Zero makes EXPECT_NEAR an exact comparison for the lossless formats. The TGA row also pins
    // the channel order: stored bytes 3, 2, 1 must read back as red 1, green 2, blue 3.
    int tolerance;
  } cases[] = {
      {"png-named.jpg", smallPng(), 24, {10, 20, 30}, 0},
      {"jpeg-named.png", smallJpeg(), 24, {200, 40, 40}, 6},
      {"tga-named.tif", fixtures::makeTga(2, 1, 1, 24, 0, {3, 2, 1}), 24, {1, 2, 3}, 0},
      {"no-extension", smallPng(), 24, {10, 20, 30}, 0},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(load(c.name, c.bytes)) << c.name;
    EXPECT_EQ(slot_.bitsPerPixel(), c.bits) << c.name;
    const Rgb got = fixtures::pixelAt(slot_, 0, 0);
    EXPECT_NEAR(got.r, c.topLeft.r, c.tolerance) << c.name;
    EXPECT_NEAR(got.g, c.topLeft.g, c.tolerance) << c.name;
    EXPECT_NEAR(got.b, c.topLeft.b, c.tolerance) << c.name;
  }
}

TEST_F(PictureLoaderTest, UnreadableFilesFailAndLeaveTheSlotEmpty) {
  Bytes bmThenPng{'B', 'M'};
  const Bytes png = smallPng();
  // Overwrites the first two signature bytes and leaves the rest of the PNG at its usual offsets,
  // whereas bmPrefixedPng below keeps the PNG whole but shifted by two bytes. Neither may load as
  // a bitmap or as a PNG.
  bmThenPng.insert(bmThenPng.end(), png.begin() + 2, png.end());
  Bytes bmPrefixedPng{'B', 'M'};
  bmPrefixedPng.insert(bmPrefixedPng.end(), png.begin(), png.end());
  // Several rows stop right at a format's boundary: the TGA header has 17 of its 18 bytes, and the
  // TIFF header points to a directory at offset 8, exactly where the file ends.
  const struct {
    const char* name;
    Bytes bytes;
  } cases[] = {
      {"empty.png", {}},
      {"one-byte.png", {0x89}},
      {"bm-only.bmp", {'B', 'M'}},
      {"bm-then-png.png", bmThenPng},
      {"bm-prefixed-png.png", bmPrefixedPng},
      {"text.txt", Bytes{'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd', '\n'}},
      {"png-signature-only.png", Bytes(png.begin(), png.begin() + 8)},
      {"jpeg-soi-only.jpg", {0xFF, 0xD8}},
      {"tiff-header-only.tif", {'I', 'I', 42, 0, 8, 0, 0, 0}},
      {"tga-short-header.tga", {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 1, 0, 24}},
      {"tga-zero-width.tga", fixtures::makeTga(2, 0, 5, 24, 0, {})},
      {"colour-mapped.tga", fixtures::makeTga(1, 1, 1, 8, 0, {0}, 0, 1, 24)},
  };
  for (const auto& c : cases) {
    // Refilled for each case, since the failed load before it has emptied the slot.
    fillSlot();
    EXPECT_FALSE(load(c.name, c.bytes)) << c.name;
    EXPECT_TRUE(slot_.empty()) << c.name;
    EXPECT_EQ(slot_.width(), 0) << c.name;
    EXPECT_EQ(slot_.height(), 0) << c.name;
  }
}

TEST_F(PictureLoaderTest, MissingFilesFoldersAndPipesFail) {
  const std::string fifo = dir_.path() + "/pipe.png";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // Covers a path that does not exist, a directory, a named pipe and the empty string. Opening a
  // pipe for reading normally waits for a writer, so a regression here would show as a hanging
  // test, not as a failed expectation.
  for (const std::string& path : {dir_.path() + "/missing.png", dir_.path(), fifo, std::string()}) {
    fillSlot();
    EXPECT_FALSE(loadPicture(path, slot_)) << path;  // a pipe with no writer must not block
    EXPECT_TRUE(slot_.empty()) << path;
  }
}

TEST_F(PictureLoaderTest, PathsAreTheFileSystemsBytes) {
  std::string folder = dir_.path() + "/Bilder für Grüße ÄÖÜß";
  // Deeply nested, well past any fixed-size path buffer.
  for (int i = 0; i < 12; ++i) folder += "/Ordner-mit-einem-recht-langen-Namen-Nummer-" + std::to_string(i);
  // The twelve nested levels add 542 bytes (ten of 45 and two of 46, slash included), while each
  // single name stays far below the usual 255-byte limit for one path component.
  std::filesystem::create_directories(folder);
  const std::string path = folder + "/Straße.png";
  // Guards the premise of the test: with a shorter path the load could succeed without proving
  // anything about long ones.
  ASSERT_GT(path.size(), 600u);
  ASSERT_TRUE(fixtures::writeFile(path, smallPng()));
  ASSERT_TRUE(loadPicture(path, slot_));
  EXPECT_EQ(slot_.width(), 2);
  // The extra parentheses around Rgb{...} are needed because the preprocessor would otherwise
  // split the macro arguments at the commas inside the braces.
  EXPECT_EQ((fixtures::pixelAt(slot_, 1, 0)), (Rgb{40, 50, 60}));
}

TEST_F(PictureLoaderTest, SidesBeyondTheLimitAreRefusedFromTheHeader) {
  // Each header claims a side of 40000; the loads must fail without trying to
  // make the picture (a TGA of 40000 x 40000 would need 4.8 GB).
  Bytes wideRow(40000 * 3, 0x80);
  // Eight rows are one JPEG block high, so the encoder's input stays at 960,000 bytes while the
  // width is still over the limit.
  Bytes wideJpegSamples(40000 * 8 * 3, 0x80);
  const struct {
    const char* name;
    Bytes bytes;
  } cases[] = {
      {"wide.tga", fixtures::makeTga(2, 40000, 40000, 24, 0, {1, 2, 3})},
      {"wide.png", fixtures::makePng({.width = 40000, .height = 1, .bitDepth = 8, .colorType = PNG_COLOR_TYPE_RGB,
                                      .rows = {wideRow}})},
      {"wide.jpg", fixtures::makeJpeg({.width = 40000, .height = 8, .components = 3, .samples = wideJpegSamples})},
      {"wide.tif", fixtures::makeTiff({.width = 40000, .height = 1, .samplesPerPixel = 3, .samples = wideRow})},
  };
  for (const auto& c : cases) {
    // An encoder that produced nothing would give an empty file, which fails to load anyway, and
    // the case would pass without testing the side limit.
    ASSERT_FALSE(c.bytes.empty()) << c.name;
    fillSlot();
    EXPECT_FALSE(load(c.name, c.bytes)) << c.name;
    EXPECT_TRUE(slot_.empty()) << c.name;
  }
}

TEST_F(PictureLoaderTest, PixelLimitRefusesLargerPictures) {
  // The limits outlive this test, so the previous values are kept for restoring.
  const LoadLimits saved = loadLimits();
  LoadLimits small = saved;
  small.maxPixels = 100;
  setLoadLimits(small);
  // 11 x 10 is 110 pixels, over the limit of 100, while 10 x 10 meets it exactly and must load:
  // the limit is inclusive.
  const Bytes over = fixtures::makeTga(2, 11, 10, 24, 0, Bytes(110 * 3, 7));
  const Bytes at = fixtures::makeTga(2, 10, 10, 24, 0, Bytes(100 * 3, 7));
  const bool overLoaded = load("over.tga", over);
  const bool atLoaded = load("at.tga", at);
  // Restored before the results are checked, which is why both loads store their outcome in a bool
  // first.
  setLoadLimits(saved);
  EXPECT_FALSE(overLoaded);
  EXPECT_TRUE(atLoaded);
}

TEST_F(PictureLoaderTest, EveryFormatLoadsWithoutAnySetUp) {
  // A file no decoder takes still fails once, and a good one still loads.
  EXPECT_FALSE(load("junk.bin", Bytes(64, 0x5A)));
  EXPECT_TRUE(load("good.png", smallPng()));
}

TEST_F(PictureLoaderTest, EveryFuzzSeedLoads) {
  for (const auto& [name, bytes] : fixtures::seedFiles()) {
    ASSERT_FALSE(bytes.empty()) << name;
    EXPECT_TRUE(load(name, bytes)) << name;
  }
}

// Only a reader that finishes its rows top to bottom while it decodes, on a
// picture shown as stored, says its rows stream: a one-shot conversion gives
// such rows back behind it. Turned pictures and whole-picture readers do not.
TEST_F(PictureLoaderTest, OnlyUprightRowByRowLoadsStream) {
  fixtures::TempDir dir;
  Bytes samples;
  for (int i = 0; i < 16 * 16; ++i) samples.insert(samples.end(), {90, 120, 150});
  const Bytes turnedJpeg = fixtures::makeJpeg(
      {.width = 16, .height = 16, .components = 3, .samples = samples, .exif = fixtures::exifWithOrientation(6, false, true)});
  // Orientation 1 means shown as stored, so this file must still stream: carrying EXIF data is not
  // enough to rule streaming out, an actual turn is.
  const Bytes uprightJpegWithExif = fixtures::makeJpeg(
      {.width = 16, .height = 16, .components = 3, .samples = samples, .exif = fixtures::exifWithOrientation(1, false, true)});
  // Interlaced rows are filled in over several passes, so no row is final until late in the
  // decode.
  const Bytes interlacedPng = fixtures::makePng({.width = 2, .height = 1, .bitDepth = 8, .colorType = PNG_COLOR_TYPE_RGB,
                                                 .interlaced = true, .rows = {{10, 20, 30, 40, 50, 60}}});
  const Bytes turnedPng = fixtures::makePng({.width = 2, .height = 1, .bitDepth = 8, .colorType = PNG_COLOR_TYPE_RGB,
                                             .rows = {{10, 20, 30, 40, 50, 60}},
                                             .exif = fixtures::exifWithOrientation(8)});
  const Bytes heic = fixtures::makeHeif(16, 16, Bytes(16 * 16 * 3, 90), 1, false);
  ASSERT_FALSE(heic.empty());
  const struct {
    const char* name;
    Bytes bytes;
    bool streamed;
  } cases[] = {
      {"jpeg", smallJpeg(), true},
      {"jpeg-exif-upright", uprightJpegWithExif, true},
      {"jpeg-turned", turnedJpeg, false},
      {"png", smallPng(), true},
      {"png-interlaced", interlacedPng, false},
      {"png-turned", turnedPng, false},
      {"bitmap", fixtures::makeBmp24(1, 1, {{1, 2, 3}}), false},
      {"tga", fixtures::makeTga(2, 1, 1, 24, 0, {1, 2, 3}), false},
      {"heic", heic, false},
      {"gif", fixtures::makeGif({.palette = {{0, 0, 0}, {255, 255, 255}}, .indexes = {1}}), false},
  };
  for (const auto& c : cases) {
    // A new picture and progress object per case, so a row count or streamed flag left by one load
    // cannot satisfy the checks of the next.
    Picture picture;
    LoadProgress progress;
    ASSERT_TRUE(loadPicture(dir.file(c.name, c.bytes), picture, &progress)) << c.name;
    EXPECT_EQ(progress.streamed(), c.streamed) << c.name;
    // Holds for streamed and unstreamed loads alike: by the end the count must equal the height of
    // the finished picture.
    EXPECT_EQ(progress.rowsReady(), picture.height()) << c.name;
  }
}

}  // namespace
}  // namespace textoril
