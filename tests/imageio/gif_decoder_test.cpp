// GIF files written with giflib: the first picture on its screen, palette
// colours, interlacing, transparency, and animations whose later frames are
// never read.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixtures.h"
#include "imageio/load_progress.h"
#include "imageio/picture_loader.h"

namespace textoril {
namespace {

using fixtures::Bytes;
using fixtures::Rgb;

// Four entries meet the power of two that GifImage asks for and match the % 4 in indexes(). No
// entry is black, so an unpainted pixel shows, and red differs from blue in each, so swapped
// channels show too.
const std::vector<Rgb> kPalette = {{250, 10, 10}, {10, 240, 20}, {30, 20, 230}, {128, 128, 0}};

// Index of stored pixel (x, y): every colour in every row, differently per row.
Bytes indexes(uint32_t width, uint32_t height) {
  Bytes out;
  for (uint32_t y = 0; y < height; ++y) {
    // Each row starts one colour earlier than the row above: row 0 runs 0, 1, 2, 3 and row 1 runs
    // 3, 0, 1, 2. An interlaced file stores row 8 right after row 0, so a loader that kept the
    // stored order would show row 8, starting with 0, where row 1 should start with 3. The width
    // must be at least 4 for every colour to appear in a row.
    for (uint32_t x = 0; x < width; ++x) out.push_back(static_cast<uint8_t>((x + y * 3) % 4));
  }
  return out;
}

TEST(GifDecoder, FirstPictureInPaletteColoursOnItsScreen) {
  struct Case {
    const char* name;
    fixtures::GifImage image;
  };
  // Nine rows reach every interlace pass; the offset frame leaves a black rim.
  const std::vector<Case> cases = {
      {"sequential", {.screenWidth = 5, .screenHeight = 9, .width = 5, .height = 9, .palette = kPalette,
                      .indexes = indexes(5, 9)}},
      {"interlaced", {.screenWidth = 5, .screenHeight = 9, .width = 5, .height = 9, .interlaced = true,
                      .palette = kPalette, .indexes = indexes(5, 9)}},
      {"offset-on-a-larger-screen", {.screenWidth = 8, .screenHeight = 12, .left = 2, .top = 1, .width = 5,
                                     .height = 9, .palette = kPalette, .indexes = indexes(5, 9)}},
      {"transparent-entry-keeps-its-colour", {.screenWidth = 5, .screenHeight = 9, .width = 5, .height = 9,
                                              .palette = kPalette, .indexes = indexes(5, 9), .transparentIndex = 1}},
      {"animation-shows-its-first-frame", {.screenWidth = 5, .screenHeight = 9, .width = 5, .height = 9,
                                           .palette = kPalette, .indexes = indexes(5, 9), .extraFrames = 2,
                                           .laterIndexes = Bytes(45, 3)}},
      {"frame-beyond-the-screen-grows-it", {.screenWidth = 3, .screenHeight = 3, .left = 1, .top = 2, .width = 5,
                                            .height = 9, .palette = kPalette, .indexes = indexes(5, 9)}},
  };
  fixtures::TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes file = fixtures::makeGif(c.image);
    ASSERT_FALSE(file.empty());
    Picture picture;
    ASSERT_TRUE(fixtures::loadBytes(dir, std::string(c.name) + ".gif", file, picture));
    // The picture has to cover both the screen and the frame. A 5 x 9 frame at (1, 2) on a 3 x 3
    // screen gives 6 x 11, while the same frame at (2, 1) on an 8 x 12 screen leaves the screen's
    // size as it is.
    const int32_t width = static_cast<int32_t>(std::max(c.image.screenWidth, c.image.left + c.image.width));
    const int32_t height = static_cast<int32_t>(std::max(c.image.screenHeight, c.image.top + c.image.height));
    ASSERT_EQ(picture.width(), width);
    ASSERT_EQ(picture.height(), height);
    EXPECT_EQ(picture.bitsPerPixel(), 24);
    for (int32_t y = 0; y < height; ++y) {
      for (int32_t x = 0; x < width; ++x) {
        const int32_t fx = x - static_cast<int32_t>(c.image.left);
        const int32_t fy = y - static_cast<int32_t>(c.image.top);
        const bool inside = fx >= 0 && fy >= 0 && fx < static_cast<int32_t>(c.image.width) &&
                            fy < static_cast<int32_t>(c.image.height);
        // The expected colour comes from the first frame's indexes alone and ignores
        // transparentIndex, so entry 1 must come out as its palette green. In the animation case,
        // a later frame drawn over the first would turn pixel (0, 0) from entry 0 into entry 3.
        const Rgb want = inside ? kPalette[c.image.indexes[static_cast<size_t>(fy) * c.image.width +
                                                           static_cast<size_t>(fx)]]
                                : Rgb{0, 0, 0};
        ASSERT_EQ(fixtures::pixelAt(picture, x, y), want) << x << "," << y;
      }
    }
  }
}

// Rows of a sequential GIF are reported as they are decoded, ending at the height.
TEST(GifDecoder, SequentialRowsReachTheLoadProgress) {
  fixtures::TempDir dir;
  const std::string path = dir.file("rows.gif", fixtures::makeGif({.screenWidth = 4, .screenHeight = 6, .width = 4,
                                                                   .height = 6, .palette = kPalette,
                                                                   .indexes = indexes(4, 6)}));
  LoadProgress progress;
  Picture picture;
  ASSERT_TRUE(loadPicture(path, picture, &progress));
  // Read after loadPicture has returned, so this checks the final count and not the steps on the
  // way.
  EXPECT_EQ(progress.rowsReady(), 6);
}

}  // namespace
}  // namespace textoril
