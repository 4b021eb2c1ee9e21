/*
 * Holds the picture loader to known colours, sizes and depths for bitmap files and icons, and for
 * a few TGA files that sit close to them. Each test builds a file in memory, by hand, from the
 * shared fixtures or with Qt's writers, passes it through the test class's load, and then reads
 * the one picture that load fills. Hand-made bitmaps start as a BitmapFile, which makeBitmap turns
 * into bytes, so a test can choose row order, masks and palette. Broken files are good ones with
 * some bytes changed or cut off, and their load must fail.
 */
#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <array>

#include <QBuffer>
#include <QImage>
#include <QImageWriter>

#include "fixtures.h"
#include "imageio/picture_loader.h"

namespace textoril {
namespace {

using fixtures::Bytes;
using fixtures::Rgb;

class BmpIconTest : public ::testing::Test {
 protected:
  bool load(const char* name, const Bytes& bytes) { return fixtures::loadBytes(dir_, name, bytes, slot_); }

  fixtures::TempDir dir_;
  // Shared by every load in a test: check one result before loading the next. GoogleTest builds a
  // new object for each test, so nothing carries over between tests.
  Picture slot_;
};

// A picture written by Qt's own bitmap writer in the given format.
Bytes qtBmp(QImage image) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, "bmp");
  // An empty result stands for a failed write, so callers check for it before they load the bytes.
  if (!writer.write(image)) return {};
  return Bytes(bytes.begin(), bytes.end());
}

TEST_F(BmpIconTest, TrueColourBitmapKeepsItsPixels) {
  // Every colour differs, so swapped channels, rows or columns show up. A row of three pixels
  // takes 9 bytes and is stored as 12, which also tests that the padding is skipped.
  const std::vector<Rgb> pixels{{1, 2, 3}, {4, 5, 6}, {7, 8, 9}, {10, 11, 12}, {13, 14, 15}, {250, 128, 0}};
  ASSERT_TRUE(load("rgb.bmp", fixtures::makeBmp24(3, 2, pixels)));
  EXPECT_EQ(slot_.bitsPerPixel(), 24);
  ASSERT_EQ(slot_.width(), 3);
  ASSERT_EQ(slot_.height(), 2);
  for (int32_t i = 0; i < 6; ++i) EXPECT_EQ(fixtures::pixelAt(slot_, i % 3, i / 3), pixels[i]) << i;
}

TEST_F(BmpIconTest, PaletteBitmapBecomesTrueColourWithPaletteColours) {
  // The indexes run from the top row: 0 1 1, then 1 0 0. So (0, 1) has index 1, the second colour,
  // and (2, 1) has index 0, the first.
  ASSERT_TRUE(load("palette.bmp", fixtures::makeBmp8(3, 2, {{1, 2, 3}, {200, 100, 50}}, {0, 1, 1, 1, 0, 0})));
  EXPECT_EQ(slot_.bitsPerPixel(), 32);
  EXPECT_EQ(fixtures::pixelAt(slot_, 0, 0), (Rgb{1, 2, 3}));
  EXPECT_EQ(fixtures::pixelAt(slot_, 1, 0), (Rgb{200, 100, 50}));
  EXPECT_EQ(fixtures::pixelAt(slot_, 0, 1), (Rgb{200, 100, 50}));
  EXPECT_EQ(fixtures::pixelAt(slot_, 2, 1), (Rgb{1, 2, 3}));
}

TEST_F(BmpIconTest, QtWrittenBitmapsOfEachDepthLoad) {
  QImage colour(5, 3, QImage::Format_RGB32);
  colour.fill(QColor(10, 200, 30));
  colour.setPixelColor(4, 2, QColor(255, 0, 128));
  // Nine pixels at one bit each need a second byte in every row, so the last column tests the step
  // across a byte edge.
  QImage mono(9, 2, QImage::Format_Mono);
  mono.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
  // For a mono image fill and setPixel take colour table indexes: all white, then one black pixel
  // at the top left.
  mono.fill(1);
  mono.setPixel(0, 0, 0);
  const struct {
    const char* name;
    QImage image;
    int bits;
  } cases[] = {
      {"32-bit", colour, 24},  // Qt writes true colour as 24 bits per pixel
      {"1-bit", mono, 32},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes file = qtBmp(c.image);
    ASSERT_FALSE(file.empty());
    ASSERT_TRUE(load("qt.bmp", file));
    EXPECT_EQ(slot_.bitsPerPixel(), c.bits);
    for (int y = 0; y < c.image.height(); ++y) {
      for (int x = 0; x < c.image.width(); ++x) {
        // The source image itself gives the expected colours, so the check covers the writer and
        // the loader together.
        const QColor want = c.image.pixelColor(x, y);
        EXPECT_EQ(fixtures::pixelAt(slot_, x, y),
                  (Rgb{static_cast<uint8_t>(want.red()), static_cast<uint8_t>(want.green()),
                       static_cast<uint8_t>(want.blue())}))
            << x << "," << y;
      }
    }
  }
}

void putLe(Bytes& out, uint32_t value, int bytes) {
  // Lowest byte first. Signed values arrive cast to unsigned and keep their two's complement bits:
  // a height of -2 is written as FE FF FF FF.
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// A bitmap file by hand, with the rows as the file stores them.
struct BitmapFile {
  uint32_t infoSize = 40;  // 40, 52 (with red, green, blue masks) or 56 (also alpha)
  int32_t width = 1;
  int32_t height = 1;  // negative: the first stored row is the top row
  uint16_t bits = 24;
  uint32_t compression = 0;  // 3: bitfields
  std::array<uint32_t, 4> masks = {};  // red, green, blue, alpha
  std::vector<Rgb> palette = {};
  std::vector<Bytes> storedRows = {};  // padded to 4 bytes here
};

Bytes makeBitmap(const BitmapFile& f) {
  Bytes pixels;
  for (const Bytes& row : f.storedRows) {
    // Earlier rows left the total a multiple of 4, so padding the total pads just this row: 6
    // bytes gain 2 zeros.
    pixels.insert(pixels.end(), row.begin(), row.end());
    while (pixels.size() % 4 != 0) pixels.push_back(0);
  }
  // The 14-byte file header, the info header with its masks, then 4 bytes for each palette entry.
  // A plain 24-bit file gives 54, and one with four colours 70.
  const uint32_t offset = 14 + f.infoSize + 4 * static_cast<uint32_t>(f.palette.size());
  Bytes out{'B', 'M'};
  putLe(out, offset + static_cast<uint32_t>(pixels.size()), 4);
  putLe(out, 0, 4);
  putLe(out, offset, 4);
  putLe(out, f.infoSize, 4);
  putLe(out, static_cast<uint32_t>(f.width), 4);
  putLe(out, static_cast<uint32_t>(f.height), 4);
  putLe(out, 1, 2);
  putLe(out, f.bits, 2);
  putLe(out, f.compression, 4);
  putLe(out, static_cast<uint32_t>(pixels.size()), 4);
  putLe(out, 2835, 4);
  putLe(out, 2835, 4);
  // A count of 0 would mean a full palette, 256 entries at 8 bits, so the file states how many it
  // really stores.
  putLe(out, static_cast<uint32_t>(f.palette.size()), 4);
  putLe(out, 0, 4);
  // The masks fill the header beyond its first 40 bytes: none for 40, three for 52, four for 56. A
  // size above 56 would read past the end of the array.
  for (uint32_t i = 0; 40 + 4 * i < f.infoSize; ++i) putLe(out, f.masks[i], 4);
  // Palette entries are stored blue, green, red and a spare zero byte.
  for (const Rgb& c : f.palette) out.insert(out.end(), {c.b, c.g, c.r, 0});
  out.insert(out.end(), pixels.begin(), pixels.end());
  return out;
}

TEST_F(BmpIconTest, TopDownBitmapsLoadTopRowFirst) {
  // 2 x 2: top row red, green; bottom row blue, white.
  const std::vector<Rgb> want{{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
  const struct {
    const char* name;
    uint16_t bits;
    std::vector<Rgb> palette;
    std::vector<Bytes> topRowFirst;
    int32_t loadedBits;
  } cases[] = {
      {"24-bit", 24, {}, {{0, 0, 255, 0, 255, 0}, {255, 0, 0, 255, 255, 255}}, 24},
      {"32-bit", 32, {}, {{0, 0, 255, 0, 0, 255, 0, 0}, {255, 0, 0, 0, 255, 255, 255, 0}}, 32},
      {"8-bit palette", 8, {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}}, {{0, 1}, {2, 3}}, 32},
      {"1-bit palette", 1, {{255, 0, 0}, {0, 255, 0}}, {{0x40}, {0x80}}, 32},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Rgb> expected = want;
    // One bit per pixel, highest bit first: 0x40 starts with 0 1 and 0x80 with 1 0, so the picture
    // is red, green over green, red. Two colours cannot give the four in the shared list.
    if (c.bits == 1) expected = {{255, 0, 0}, {0, 255, 0}, {0, 255, 0}, {255, 0, 0}};
    const BitmapFile topDown{.width = 2, .height = -2, .bits = c.bits, .palette = c.palette,
                             .storedRows = c.topRowFirst};
    // Turning both the sign of the height and the order of the stored rows leaves the picture the
    // same, so both files are held to one list of colours.
    BitmapFile bottomUp = topDown;
    bottomUp.height = 2;
    std::reverse(bottomUp.storedRows.begin(), bottomUp.storedRows.end());
    for (const BitmapFile& file : {topDown, bottomUp}) {
      ASSERT_TRUE(load("rows.bmp", makeBitmap(file))) << file.height;
      EXPECT_EQ(slot_.bitsPerPixel(), c.loadedBits);
      ASSERT_EQ(slot_.width(), 2);
      ASSERT_EQ(slot_.height(), 2);
      for (int32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(fixtures::pixelAt(slot_, i % 2, i / 2), expected[static_cast<size_t>(i)]) << file.height << " " << i;
      }
    }
  }
}

TEST_F(BmpIconTest, BitfieldBitmapsWithShortV4HeadersLoadWithTheirMasks) {
  // Each stored channel value must come back in the top bits of its 8-bit
  // colour (how the low bits are filled is the reader's choice).
  struct Channels {
    uint32_t r, g, b;
  };
  const struct {
    const char* name;
    uint32_t infoSize;
    uint16_t bits;
    std::array<uint32_t, 4> masks;
    // The width of each channel's mask in bits, which sets how far the loaded colour is shifted
    // down before it is compared.
    std::array<int, 3> channelBits;
    // The first three values fill one channel each, so a mix-up of masks shows. The fourth mixes
    // them: 0x8410 as 5-6-5 is 10000 100000 10000, or 16, 32, 16.
    std::vector<uint32_t> stored;
    std::vector<Channels> want;
  } cases[] = {
      {"16-bit 5-6-5, 52 bytes", 52, 16, {0xF800, 0x07E0, 0x001F, 0}, {5, 6, 5},
       {0xF800, 0x07E0, 0x001F, 0x8410}, {{31, 0, 0}, {0, 63, 0}, {0, 0, 31}, {16, 32, 16}}},
      {"16-bit 5-5-5, 52 bytes", 52, 16, {0x7C00, 0x03E0, 0x001F, 0}, {5, 5, 5},
       {0x7C00, 0x03E0, 0x001F, 0x4210}, {{31, 0, 0}, {0, 31, 0}, {0, 0, 31}, {16, 16, 16}}},
      {"16-bit 4-4-4 with alpha, 56 bytes", 56, 16, {0x0F00, 0x00F0, 0x000F, 0xF000}, {4, 4, 4},
       {0xFF00, 0xF0F0, 0xF00F, 0xF963}, {{15, 0, 0}, {0, 15, 0}, {0, 0, 15}, {9, 6, 3}}},
      {"16-bit 5-5-5 with alpha, 56 bytes", 56, 16, {0x7C00, 0x03E0, 0x001F, 0x8000}, {5, 5, 5},
       {0xFC00, 0x83E0, 0x801F, 0xC210}, {{31, 0, 0}, {0, 31, 0}, {0, 0, 31}, {16, 16, 16}}},
      {"32-bit with alpha mask, 56 bytes", 56, 32, {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000}, {8, 8, 8},
       {0xFFC80000, 0xFF00C800, 0xFF0000C8, 0xFF102030}, {{200, 0, 0}, {0, 200, 0}, {0, 0, 200}, {16, 32, 48}}},
      {"32-bit red in the low byte, 52 bytes", 52, 32, {0x000000FF, 0x0000FF00, 0x00FF0000, 0}, {8, 8, 8},
       {0x000000C8, 0x0000C800, 0x00C80000, 0x00302010}, {{200, 0, 0}, {0, 200, 0}, {0, 0, 200}, {16, 32, 48}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // 2 x 2, top-down: stored values 0 1 / 2 3.
    BitmapFile file{.infoSize = c.infoSize, .width = 2, .height = -2, .bits = c.bits, .compression = 3,
                    .masks = c.masks};
    const int bytes = c.bits / 8;
    for (int row = 0; row < 2; ++row) {
      Bytes stored;
      for (int x = 0; x < 2; ++x) putLe(stored, c.stored[static_cast<size_t>(row * 2 + x)], bytes);
      file.storedRows.push_back(stored);
    }
    ASSERT_TRUE(load("bitfields.bmp", makeBitmap(file)));
    ASSERT_EQ(slot_.width(), 2);
    ASSERT_EQ(slot_.height(), 2);
    for (int32_t i = 0; i < 4; ++i) {
      const Rgb got = fixtures::pixelAt(slot_, i % 2, i / 2);
      const Channels& w = c.want[static_cast<size_t>(i)];
      // A 5-bit value of 16 may load as anything from 128 to 135, depending on how the low three
      // bits are filled. Shifted right by 3, all of these give 16.
      EXPECT_EQ(got.r >> (8 - c.channelBits[0]), static_cast<int>(w.r)) << i;
      EXPECT_EQ(got.g >> (8 - c.channelBits[1]), static_cast<int>(w.g)) << i;
      EXPECT_EQ(got.b >> (8 - c.channelBits[2]), static_cast<int>(w.b)) << i;
    }
  }
}

TEST_F(BmpIconTest, BrokenBitmapsFailWithoutTryingOtherFormats) {
  Bytes huge = fixtures::makeBmp24(1, 1, {{1, 2, 3}});
  huge[18] = 0x40;  // width 40000 (0x9C40) with one pixel of data
  huge[19] = 0x9C;
  Bytes zeroWidth = fixtures::makeBmp24(1, 1, {{1, 2, 3}});
  zeroWidth[18] = 0;
  // Only the first two bytes of the TGA are replaced, and the rest keep their places. The letters
  // BM alone must settle the format, with no second try as TGA.
  Bytes bmThenTga{'B', 'M'};
  const Bytes tga = fixtures::makeTga(2, 1, 1, 24, 0x20, {1, 2, 3});
  bmThenTga.insert(bmThenTga.end(), tga.begin() + 2, tga.end());
  for (const Bytes& bad : {huge, zeroWidth, bmThenTga}) {
    EXPECT_FALSE(load("bad.bmp", bad)) << bad.size();
    // No load in this test succeeds, so the slot starts empty and each failure must leave it so.
    EXPECT_TRUE(slot_.empty());
  }
}

TEST_F(BmpIconTest, CutBitmapKeepsTheRowsItHoldsAndTheRestIsBlack) {
  Bytes cut = fixtures::makeBmp24(8, 8, std::vector<Rgb>(64, Rgb{9, 8, 7}));
  // The headers take 54 bytes and a row of eight pixels 24, with no padding. Rows are stored from
  // the bottom, so the 126 bytes kept hold y = 7, 6 and 5: (7, 5) is the last pixel present and
  // row 4 is missing.
  cut.resize(54 + 3 * 24);  // the three bottom rows
  ASSERT_TRUE(load("cut.bmp", cut));
  ASSERT_EQ(slot_.height(), 8);
  EXPECT_EQ(fixtures::pixelAt(slot_, 0, 7), (Rgb{9, 8, 7}));
  EXPECT_EQ(fixtures::pixelAt(slot_, 7, 5), (Rgb{9, 8, 7}));
  EXPECT_EQ(fixtures::pixelAt(slot_, 0, 0), (Rgb{0, 0, 0}));
  EXPECT_EQ(fixtures::pixelAt(slot_, 7, 4), (Rgb{0, 0, 0}));
}

Bytes solidPng(uint32_t side, Rgb colour) {
  std::vector<Bytes> rows(side);
  for (Bytes& row : rows) {
    // Alpha is 255 throughout, so the picture is opaque.
    for (uint32_t x = 0; x < side; ++x) row.insert(row.end(), {colour.r, colour.g, colour.b, 255});
  }
  return fixtures::makePng(
      {.width = side, .height = side, .bitDepth = 8, .colorType = PNG_COLOR_TYPE_RGB_ALPHA, .rows = rows});
}

TEST_F(BmpIconTest, IconLoadsItsLargestImage) {
  for (const uint16_t type : {1, 2}) {  // icon and cursor
    SCOPED_TRACE(type);
    // The largest image stands in the middle, so taking the first or the last one would fail. Its
    // colour shows that the pixels come from the same image as the size.
    const Bytes icon = fixtures::makeIcon({solidPng(16, {255, 0, 0}), solidPng(48, {0, 0, 255}),
                                           solidPng(32, {0, 255, 0})},
                                          type);
    ASSERT_TRUE(load("icon.ico", icon));
    EXPECT_EQ(slot_.bitsPerPixel(), 32);
    EXPECT_EQ(slot_.width(), 48);
    EXPECT_EQ(slot_.height(), 48);
    EXPECT_EQ(fixtures::pixelAt(slot_, 47, 47), (Rgb{0, 0, 255}));
  }
}

// An icon written by Qt's own icon writer: bitmap images inside.
Bytes qtIcon(const QImage& image) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, "ico");
  if (!writer.write(image)) return {};
  return Bytes(bytes.begin(), bytes.end());
}

TEST_F(BmpIconTest, BitmapIconsLoadAndTheLargestImageWinsAcrossKinds) {
  QImage image(24, 20, QImage::Format_ARGB32);
  image.fill(QColor(10, 120, 230));
  const Bytes bitmapIcon = qtIcon(image);
  // The directory header takes 6 bytes and its one entry 16, so the image data starts at 22. The
  // splice below relies on that.
  ASSERT_GT(bitmapIcon.size(), 22u);
  ASSERT_TRUE(load("bitmap.ico", bitmapIcon));
  EXPECT_EQ(slot_.bitsPerPixel(), 32);
  EXPECT_EQ(slot_.width(), 24);
  EXPECT_EQ(slot_.height(), 20);
  EXPECT_EQ(fixtures::pixelAt(slot_, 23, 19), (Rgb{10, 120, 230}));

  // A cut bitmap image would leave pixels unset: the icon does not read.
  Bytes cut = bitmapIcon;
  cut.resize(cut.size() - 10);
  // Byte 14 is the low byte of the entry's count (6 + 8). Nothing is borrowed from byte 15, so
  // this holds only while the low byte is at least 10.
  cut[14] = static_cast<uint8_t>(cut[14] - 10);  // the entry's byte count, so the directory stays valid
  EXPECT_FALSE(load("cut.ico", cut));

  // Splice a small PNG image in front of the bitmap one: the bitmap is larger and wins.
  const Bytes png = solidPng(8, {1, 2, 3});
  Bytes mixed = fixtures::makeIcon({png});
  // The directory's image count, now two, to match the entry inserted below.
  mixed[4] = 2;
  Bytes bitmapEntry(bitmapIcon.begin() + 6, bitmapIcon.begin() + 22);
  // The bitmap data will follow the 6-byte header, two entries of 16 bytes and the PNG. The entry
  // keeps its offset in bytes 12 to 15, lowest first.
  const uint32_t bitmapOffset = 6 + 32 + static_cast<uint32_t>(png.size());
  for (int i = 0; i < 4; ++i) bitmapEntry[12 + i] = static_cast<uint8_t>(bitmapOffset >> (8 * i));
  mixed.insert(mixed.begin() + 22, bitmapEntry.begin(), bitmapEntry.end());
  // Byte 18 is the low byte of the first entry's data offset (6 + 12), which goes from 22 to 38.
  mixed[18] += 16;  // the PNG image moved by one entry
  mixed.insert(mixed.end(), bitmapIcon.begin() + 22, bitmapIcon.end());
  ASSERT_TRUE(load("mixed.ico", mixed));
  EXPECT_EQ(slot_.width(), 24);
  EXPECT_EQ(fixtures::pixelAt(slot_, 0, 0), (Rgb{10, 120, 230}));
}

TEST_F(BmpIconTest, TgaThatBeginsLikeACursorStillLoadsAsTga) {
  // Type 2 puts 02 00 where a cursor directory has its type; a first colour
  // map entry of 1 looks like one directory entry, whose data lies nowhere.
  Bytes tga = fixtures::makeTga(2, 2, 1, 24, 0x20, {1, 2, 3, 4, 5, 6});
  tga[3] = 1;
  ASSERT_TRUE(load("cursor-like.tga", tga));
  EXPECT_EQ(slot_.bitsPerPixel(), 24);
  // Pixels are stored blue, green, red, so the second one, 4 5 6, reads as red 6, green 5, blue 4.
  EXPECT_EQ(fixtures::pixelAt(slot_, 1, 0), (Rgb{6, 5, 4}));
  // The same with zero entries, the common case.
  tga[3] = 0;
  ASSERT_TRUE(load("plain.tga", tga));
  EXPECT_EQ(fixtures::pixelAt(slot_, 0, 0), (Rgb{3, 2, 1}));
}

TEST_F(BmpIconTest, BrokenIconsFail) {
  const Bytes good = fixtures::makeIcon({solidPng(8, {1, 2, 3})});
  Bytes outside = good;
  outside[18] = 0xFF;  // data offset beyond the end
  Bytes garbage = good;
  // Starting at 22 leaves the directory and its entry whole, so the failure has to come from the
  // image data.
  for (size_t i = 22; i < garbage.size(); ++i) garbage[i] = 0x33;  // data neither PNG nor bitmap
  Bytes brokenPng = good;
  // Byte 20 of a PNG, after the signature, chunk length, chunk type and width, is the top byte of
  // the height.
  brokenPng[22 + 20] ^= 0xFF;  // the embedded PNG's size, so its checksum fails
  // The last file ends right after its directory entry, which points at data that is not there.
  for (const Bytes& bad : {outside, garbage, brokenPng, Bytes(good.begin(), good.begin() + 22)}) {
    EXPECT_FALSE(load("bad.ico", bad));
    EXPECT_TRUE(slot_.empty());
  }
}

}  // namespace
}  // namespace textoril
