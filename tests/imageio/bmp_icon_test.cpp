#include <gtest/gtest.h>
#include <png.h>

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
  Picture slot_;
};

// A picture written by Qt's own bitmap writer in the given format.
Bytes qtBmp(QImage image) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, "bmp");
  if (!writer.write(image)) return {};
  return Bytes(bytes.begin(), bytes.end());
}

TEST_F(BmpIconTest, TrueColourBitmapKeepsItsPixels) {
  const std::vector<Rgb> pixels{{1, 2, 3}, {4, 5, 6}, {7, 8, 9}, {10, 11, 12}, {13, 14, 15}, {250, 128, 0}};
  ASSERT_TRUE(load("rgb.bmp", fixtures::makeBmp24(3, 2, pixels)));
  EXPECT_EQ(slot_.bitsPerPixel(), 24);
  ASSERT_EQ(slot_.width(), 3);
  ASSERT_EQ(slot_.height(), 2);
  for (int32_t i = 0; i < 6; ++i) EXPECT_EQ(fixtures::pixelAt(slot_, i % 3, i / 3), pixels[i]) << i;
}

TEST_F(BmpIconTest, PaletteBitmapBecomesTrueColourWithPaletteColours) {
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
  QImage mono(9, 2, QImage::Format_Mono);
  mono.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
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
        const QColor want = c.image.pixelColor(x, y);
        EXPECT_EQ(fixtures::pixelAt(slot_, x, y),
                  (Rgb{static_cast<uint8_t>(want.red()), static_cast<uint8_t>(want.green()),
                       static_cast<uint8_t>(want.blue())}))
            << x << "," << y;
      }
    }
  }
}

TEST_F(BmpIconTest, BrokenBitmapsFailWithoutTryingOtherFormats) {
  Bytes huge = fixtures::makeBmp24(1, 1, {{1, 2, 3}});
  huge[18] = 0x40;  // width 40000 (0x9C40) with one pixel of data
  huge[19] = 0x9C;
  Bytes zeroWidth = fixtures::makeBmp24(1, 1, {{1, 2, 3}});
  zeroWidth[18] = 0;
  Bytes bmThenTga{'B', 'M'};
  const Bytes tga = fixtures::makeTga(2, 1, 1, 24, 0x20, {1, 2, 3});
  bmThenTga.insert(bmThenTga.end(), tga.begin() + 2, tga.end());
  for (const Bytes& bad : {huge, zeroWidth, bmThenTga}) {
    EXPECT_FALSE(load("bad.bmp", bad)) << bad.size();
    EXPECT_TRUE(slot_.empty());
  }
}

TEST_F(BmpIconTest, CutBitmapKeepsTheRowsItHoldsAndTheRestIsBlack) {
  Bytes cut = fixtures::makeBmp24(8, 8, std::vector<Rgb>(64, Rgb{9, 8, 7}));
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
    for (uint32_t x = 0; x < side; ++x) row.insert(row.end(), {colour.r, colour.g, colour.b, 255});
  }
  return fixtures::makePng(
      {.width = side, .height = side, .bitDepth = 8, .colorType = PNG_COLOR_TYPE_RGB_ALPHA, .rows = rows});
}

TEST_F(BmpIconTest, IconLoadsItsLargestImage) {
  for (const uint16_t type : {1, 2}) {  // icon and cursor
    SCOPED_TRACE(type);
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
  ASSERT_GT(bitmapIcon.size(), 22u);
  ASSERT_TRUE(load("bitmap.ico", bitmapIcon));
  EXPECT_EQ(slot_.bitsPerPixel(), 32);
  EXPECT_EQ(slot_.width(), 24);
  EXPECT_EQ(slot_.height(), 20);
  EXPECT_EQ(fixtures::pixelAt(slot_, 23, 19), (Rgb{10, 120, 230}));

  // A cut bitmap image would leave pixels unset: the icon does not read.
  Bytes cut = bitmapIcon;
  cut.resize(cut.size() - 10);
  cut[14] = static_cast<uint8_t>(cut[14] - 10);  // the entry's byte count, so the directory stays valid
  EXPECT_FALSE(load("cut.ico", cut));

  // Splice a small PNG image in front of the bitmap one: the bitmap is larger and wins.
  const Bytes png = solidPng(8, {1, 2, 3});
  Bytes mixed = fixtures::makeIcon({png});
  mixed[4] = 2;
  Bytes bitmapEntry(bitmapIcon.begin() + 6, bitmapIcon.begin() + 22);
  const uint32_t bitmapOffset = 6 + 32 + static_cast<uint32_t>(png.size());
  for (int i = 0; i < 4; ++i) bitmapEntry[12 + i] = static_cast<uint8_t>(bitmapOffset >> (8 * i));
  mixed.insert(mixed.begin() + 22, bitmapEntry.begin(), bitmapEntry.end());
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
  for (size_t i = 22; i < garbage.size(); ++i) garbage[i] = 0x33;  // data neither PNG nor bitmap
  Bytes brokenPng = good;
  brokenPng[22 + 20] ^= 0xFF;  // the embedded PNG's size, so its checksum fails
  for (const Bytes& bad : {outside, garbage, brokenPng, Bytes(good.begin(), good.begin() + 22)}) {
    EXPECT_FALSE(load("bad.ico", bad));
    EXPECT_TRUE(slot_.empty());
  }
}

}  // namespace
}  // namespace textoril
