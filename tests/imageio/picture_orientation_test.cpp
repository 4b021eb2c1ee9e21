// Pictures whose file says how they are to be seen come out turned: every
// orientation 1..8, in every format that carries one, against the stored
// picture turned by hand.
#include <gtest/gtest.h>
#include <png.h>
#include <tiffio.h>

#include <functional>
#include <string>
#include <vector>

#include "fixtures.h"
#include "imageio/exif_orientation.h"
#include "imageio/load_progress.h"
#include "imageio/picture_loader.h"
#include "imageio/picture_orientation.h"

namespace textoril {
namespace {

using fixtures::Bytes;
using fixtures::Rgb;

// The stored picture: 3 x 2 cells of 8 x 8 pixels, one flat colour each (flat
// blocks survive JPEG), named a b c over d e f.
constexpr int kCell = 8;
const std::vector<Rgb> kCellColours = {{230, 30, 30}, {30, 200, 30},  {30, 30, 230},
                                       {230, 230, 30}, {220, 40, 220}, {30, 220, 220}};

Bytes storedSamples(int components) {
  Bytes out;
  for (int y = 0; y < 2 * kCell; ++y) {
    for (int x = 0; x < 3 * kCell; ++x) {
      const Rgb& c = kCellColours[static_cast<size_t>((y / kCell) * 3 + x / kCell)];
      out.insert(out.end(), {c.r, c.g, c.b});
      if (components == 4) out.push_back(255);
    }
  }
  return out;
}

// How each orientation shows the cells, written out by hand: rows of cell names.
struct Expected {
  int orientation;
  std::vector<std::string> rows;
};
const std::vector<Expected> kExpected = {
    {1, {"abc", "def"}},       {2, {"cba", "fed"}},       {3, {"fed", "cba"}},       {4, {"def", "abc"}},
    {5, {"ad", "be", "cf"}},   {6, {"da", "eb", "fc"}},   {7, {"fc", "eb", "da"}},   {8, {"cf", "be", "ad"}},
};

std::vector<Bytes> rowsOf(const Bytes& samples, size_t rowBytes) {
  std::vector<Bytes> rows;
  for (size_t at = 0; at + rowBytes <= samples.size(); at += rowBytes) {
    rows.emplace_back(samples.begin() + static_cast<std::ptrdiff_t>(at),
                      samples.begin() + static_cast<std::ptrdiff_t>(at + rowBytes));
  }
  return rows;
}

// A file of the stored picture that declares `orientation`, in one format.
struct Format {
  const char* name;
  int tolerance;  // per colour value: JPEG is lossy
  std::function<Bytes(int orientation)> make;
};

std::vector<Format> formats() {
  return {
      {"jpeg-app1", 12,
       [](int o) {
         // Odd orientations in Motorola byte order, even ones in Intel order.
         return fixtures::makeJpeg({.width = 3 * kCell, .height = 2 * kCell, .components = 3, .quality = 100,
                                    .samples = storedSamples(3),
                                    .exif = fixtures::exifWithOrientation(o, o % 2 == 1, true)});
       }},
      {"png-exif", 0,
       [](int o) {
         return fixtures::makePng({.width = 3 * kCell, .height = 2 * kCell, .bitDepth = 8,
                                   .colorType = PNG_COLOR_TYPE_RGB, .rows = rowsOf(storedSamples(3), 3 * 3 * kCell),
                                   .exif = fixtures::exifWithOrientation(o, o % 2 == 0)});
       }},
      {"tiff-tag", 0,
       [](int o) {
         return fixtures::makeTiff({.width = 3 * kCell, .height = 2 * kCell, .samplesPerPixel = 3,
                                    .orientation = o, .samples = storedSamples(3)});
       }},
      {"webp-exif", 0,
       [](int o) {
         return fixtures::makeWebp(3 * kCell, 2 * kCell, storedSamples(4), true, fixtures::exifWithOrientation(o));
       }},
      // HEIF and AVIF turn by their irot and imir boxes, which the library applies.
      {"heic-irot-imir", 24,
       [](int o) { return fixtures::makeHeif(3 * kCell, 2 * kCell, storedSamples(3), o, false); }},
      {"avif-irot-imir", 24,
       [](int o) { return fixtures::makeHeif(3 * kCell, 2 * kCell, storedSamples(3), o, true); }},
      // JPEG XL keeps the orientation in its codestream header; the encoder
      // takes it from the JPEG's EXIF.
      {"jxl-from-jpeg", 12,
       [](int o) {
         fixtures::TempDir dir;
         const std::string jpeg = dir.file(
             "in.jpg", fixtures::makeJpeg({.width = 3 * kCell, .height = 2 * kCell, .components = 3, .quality = 100,
                                           .samples = storedSamples(3),
                                           .exif = fixtures::exifWithOrientation(o, false, true)}));
         const std::string jxl = dir.path() + "/out.jxl";
         return fixtures::runCommand("cjxl '" + jpeg + "' '" + jxl + "' --quiet") ? fixtures::readFile(jxl) : Bytes{};
       }},
  };
}

void expectTurned(const Picture& picture, const Expected& expected, int tolerance) {
  const int rows = static_cast<int>(expected.rows.size());
  const int columns = static_cast<int>(expected.rows[0].size());
  ASSERT_EQ(picture.width(), columns * kCell);
  ASSERT_EQ(picture.height(), rows * kCell);
  for (int cy = 0; cy < rows; ++cy) {
    for (int cx = 0; cx < columns; ++cx) {
      const Rgb& want = kCellColours[static_cast<size_t>(expected.rows[static_cast<size_t>(cy)][static_cast<size_t>(cx)] - 'a')];
      // Every pixel of the cell but its rim, where JPEG blurs into the neighbours.
      for (int y = cy * kCell + 2; y < (cy + 1) * kCell - 2; ++y) {
        for (int x = cx * kCell + 2; x < (cx + 1) * kCell - 2; ++x) {
          const Rgb got = fixtures::pixelAt(picture, x, y);
          ASSERT_NEAR(got.r, want.r, tolerance) << "cell " << cx << "," << cy << " pixel " << x << "," << y;
          ASSERT_NEAR(got.g, want.g, tolerance) << "cell " << cx << "," << cy << " pixel " << x << "," << y;
          ASSERT_NEAR(got.b, want.b, tolerance) << "cell " << cx << "," << cy << " pixel " << x << "," << y;
        }
      }
    }
  }
}

TEST(PictureOrientation, EveryOrientationOfEveryFormatShowsTheCellsTurnedByHand) {
  fixtures::TempDir dir;
  for (const Format& format : formats()) {
    for (const Expected& expected : kExpected) {
      SCOPED_TRACE(std::string(format.name) + " orientation " + std::to_string(expected.orientation));
      const Bytes file = format.make(expected.orientation);
      ASSERT_FALSE(file.empty());
      Picture picture;
      ASSERT_TRUE(fixtures::loadBytes(dir, "picture", file, picture));
      expectTurned(picture, expected, format.tolerance);
    }
  }
}

// The turning itself, on pictures too small for any file format's quirks:
// both depths, every pixel checked; a width of 5 gives 24-bit rows padding,
// a width of 4 none, so the last pixel ends the picture's memory.
TEST(PictureOrientation, TurningMovesEveryPixelOfBothDepths) {
  // Where output pixel (x, y) comes from, per orientation, for stored sides w x h.
  const std::vector<std::function<std::pair<int, int>(int, int, int, int)>> source = {
      [](int x, int y, int, int) { return std::pair{x, y}; },
      [](int x, int y, int w, int) { return std::pair{w - 1 - x, y}; },
      [](int x, int y, int w, int h) { return std::pair{w - 1 - x, h - 1 - y}; },
      [](int x, int y, int, int h) { return std::pair{x, h - 1 - y}; },
      [](int x, int y, int, int) { return std::pair{y, x}; },
      [](int x, int y, int, int h) { return std::pair{y, h - 1 - x}; },
      [](int x, int y, int w, int h) { return std::pair{w - 1 - y, h - 1 - x}; },
      [](int x, int y, int w, int) { return std::pair{w - 1 - y, x}; },
  };
  for (const int width : {5, 4}) {
    for (const int bits : {24, 32}) {
      const int height = 3;
      const int bytes = bits / 8;
      Picture stored;
      ASSERT_TRUE(stored.allocate(width, height, bits));
      for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
          for (int c = 0; c < bytes; ++c) stored.row(y)[x * bytes + c] = static_cast<uint8_t>(10 * y + x + 1 + c * 64);
        }
      }
      for (int o = 1; o <= 8; ++o) {
        SCOPED_TRACE("width " + std::to_string(width) + " bits " + std::to_string(bits) + " orientation " +
                     std::to_string(o));
        Picture out;
        ASSERT_TRUE(orientPicture(stored, orientationFromTag(o), out));
        ASSERT_EQ(out.bitsPerPixel(), bits);
        ASSERT_EQ(out.width(), o >= 5 ? height : width);
        ASSERT_EQ(out.height(), o >= 5 ? width : height);
        for (int y = 0; y < out.height(); ++y) {
          for (int x = 0; x < out.width(); ++x) {
            const auto [sx, sy] = source[static_cast<size_t>(o - 1)](x, y, width, height);
            for (int c = 0; c < bytes; ++c) {
              ASSERT_EQ(out.row(y)[x * bytes + c], stored.row(sy)[sx * bytes + c]) << x << "," << y;
            }
          }
          // Row padding stays zero: nothing is written beyond a row's pixels.
          for (size_t pad = static_cast<size_t>(out.width() * bytes); pad < out.stride(); ++pad) {
            ASSERT_EQ(out.row(y)[pad], 0) << "padding of row " << y;
          }
        }
      }
    }
  }
}

// Rows are final only once the picture is turned: a reader watching the load
// sees no row count before the end, and the end names the turned height.
TEST(PictureOrientation, ATurnedLoadReportsItsRowsOnlyWhenTurned) {
  fixtures::TempDir dir;
  const std::string path =
      dir.file("turned.jpg", fixtures::makeJpeg({.width = 3 * kCell, .height = 2 * kCell, .components = 3,
                                                 .samples = storedSamples(3),
                                                 .exif = fixtures::exifWithOrientation(6, false, true)}));
  LoadProgress progress;
  Picture picture;
  ASSERT_TRUE(loadPicture(path, picture, &progress));
  EXPECT_EQ(picture.height(), 3 * kCell);
  EXPECT_EQ(progress.rowsReady(), 3 * kCell);
}

// The EXIF reader on blocks that are damaged or unusual: each row names the trap.
TEST(ExifOrientation, ReadsTheTagOrFallsBackToAsStored) {
  struct Case {
    const char* name;
    Bytes block;
    int want;
  };
  const Bytes intel = fixtures::exifWithOrientation(6);
  const Bytes motorola = fixtures::exifWithOrientation(8, true);
  auto cut = [](Bytes b, size_t n) { b.resize(n); return b; };
  auto patched = [](Bytes b, size_t at, uint8_t value) { b[at] = value; return b; };
  // Entries start at 10; the orientation is the second entry: tag at 22, type at 24, count 26, value 30.
  const std::vector<Case> cases = {
      {"intel", intel, 6},
      {"motorola", motorola, 8},
      {"with-app1-header", fixtures::exifWithOrientation(3, false, true), 3},
      {"empty", {}, 1},
      {"header-only", {'E', 'x', 'i', 'f', 0, 0}, 1},
      {"not-tiff", patched(intel, 0, 'X'), 1},
      {"wrong-magic-number", patched(intel, 2, 43), 1},
      {"directory-beyond-end", patched(intel, 4, 0xF0), 1},
      {"cut-inside-the-orientation-entry", cut(intel, 30), 1},
      {"cut-before-the-entries", cut(intel, 11), 1},
      {"entry-count-far-beyond-the-block", patched(intel, 9, 0xFF), 6},  // the tag is found before the end
      {"entry-count-beyond-the-block-tag-missing", patched(patched(intel, 23, 0x05), 9, 0xFF), 1},
      {"orientation-as-long", patched(intel, 24, 4), 1},
      {"orientation-count-two", patched(intel, 26, 2), 1},
      {"value-zero", patched(intel, 30, 0), 1},
      {"value-nine", patched(intel, 30, 9), 1},
      {"no-orientation-tag", patched(intel, 22, 0x13), 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(exifOrientation(c.block.data(), c.block.size()), c.want);
    // The reader reads nothing past the end: a copy of exactly that size under the sanitizers.
    std::vector<uint8_t> exact(c.block.begin(), c.block.end());
    EXPECT_EQ(exifOrientation(exact.data(), exact.size()), c.want);
  }
  EXPECT_EQ(exifOrientation(nullptr, 100), 1);
}

}  // namespace
}  // namespace textoril
