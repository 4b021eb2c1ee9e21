/*
 * Loads small hand-made TGA files and compares the pixels with lists worked out by hand. makeTga
 * puts a header before the given bytes, load() runs the result through the loader into the
 * fixture's slot_, and pixels() flattens that picture from the top row down. Every load goes into
 * the same slot_, so a check has to come before the next load. Several tests store the same pixels
 * as type 2 (plain) and type 10 (run-length), which must give equal pictures.
 */
#include <gtest/gtest.h>

#include "fixtures.h"
#include "imageio/picture_loader.h"

namespace textoril {
namespace {

using fixtures::Bytes;
using fixtures::Rgb;

constexpr Rgb kBlack{0, 0, 0};

class TgaDecoderTest : public ::testing::Test {
 protected:
  bool load(const Bytes& bytes) { return fixtures::loadBytes(dir_, "picture.tga", bytes, slot_); }
  // The picture's pixels, top row first, left to right.
  std::vector<Rgb> pixels() const {
    std::vector<Rgb> out;
    for (int32_t y = 0; y < slot_.height(); ++y) {
      for (int32_t x = 0; x < slot_.width(); ++x) out.push_back(fixtures::pixelAt(slot_, x, y));
    }
    return out;
  }

  fixtures::TempDir dir_;
  Picture slot_;
};

// Grey pixel value n as 24-bit blue, green, red bytes.
Bytes grey24(std::initializer_list<uint8_t> values) {
  Bytes out;
  for (const uint8_t v : values) out.insert(out.end(), {v, v, v});
  return out;
}
Rgb g(uint8_t v) { return {v, v, v}; }

TEST_F(TgaDecoderTest, PixelDepthsGiveTwentyFourBitColours) {
  // Two-byte values are little-endian with five bits a channel, each shifted left by 3: FF 7F is
  // 0x7FFF, every channel 31, and 31 << 3 = 248. The top bit carries no colour, so E0 83 (0x83E0)
  // is the same pure green as E0 03.
  const struct {
    const char* name;
    uint8_t depth;
    Bytes data;
    std::vector<Rgb> want;
  } cases[] = {
      {"16-bit white is 248", 16, {0xFF, 0x7F}, {{248, 248, 248}}},
      {"16-bit top bit alone is black", 16, {0x00, 0x80}, {kBlack}},
      {"16-bit channels", 16, {0x1F, 0x00, 0xE0, 0x03, 0x00, 0x7C}, {{0, 0, 248}, {0, 248, 0}, {248, 0, 0}}},
      {"15-bit is laid out as 16-bit", 15, {0x1F, 0x00, 0xE0, 0x83, 0xFF, 0x7F}, {{0, 0, 248}, {0, 248, 0}, {248, 248, 248}}},
      {"24-bit blue green red", 24, {1, 2, 3}, {{3, 2, 1}}},
      {"32-bit alpha dropped", 32, {1, 2, 3, 0, 4, 5, 6, 255}, {{3, 2, 1}, {6, 5, 4}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto width = static_cast<uint16_t>(c.want.size());
    ASSERT_TRUE(load(fixtures::makeTga(2, width, 1, c.depth, 0x20, c.data)));
    EXPECT_EQ(slot_.bitsPerPixel(), 24);
    EXPECT_EQ(pixels(), c.want);
    // The same values as one raw run-length packet.
    Bytes packet = c.data;
    // A packet header with its top bit clear announces raw pixels, the low seven bits holding the
    // count less one: three pixels give 0x02. One packet therefore covers at most 128 pixels.
    packet.insert(packet.begin(), static_cast<uint8_t>(width - 1));
    ASSERT_TRUE(load(fixtures::makeTga(10, width, 1, c.depth, 0x20, packet)));
    EXPECT_EQ(pixels(), c.want);
  }
}

TEST_F(TgaDecoderTest, DescriptorBitsPlaceRowsAndColumns) {
  // 2 x 2, stored in the order 1 2 / 3 4.
  const Bytes stored = grey24({1, 2, 3, 4});
  Bytes runLength = stored;  // one raw packet of the same four pixels
  runLength.insert(runLength.begin(), uint8_t{0x03});
  // Bit 0x20 puts the first stored row at the top, bit 0x10 reverses each row. With 0x10 alone,
  // row 1 2 lands at the bottom as 2 1 and row 3 4 above it as 4 3.
  const struct {
    uint8_t descriptor;
    std::vector<Rgb> want;
  } cases[] = {
      {0x00, {g(3), g(4), g(1), g(2)}},  // first stored row at the bottom
      {0x20, {g(1), g(2), g(3), g(4)}},  // top to bottom
      {0x10, {g(4), g(3), g(2), g(1)}},  // bottom-up, right to left
      {0x30, {g(2), g(1), g(4), g(3)}},  // top-down, right to left
      {0x28, {g(1), g(2), g(3), g(4)}},  // attribute bits change nothing
  };
  for (const auto& c : cases) {
    for (const uint8_t type : {2, 10}) {
      SCOPED_TRACE(testing::Message() << "descriptor " << int{c.descriptor} << " type " << int{type});
      ASSERT_TRUE(load(fixtures::makeTga(type, 2, 2, 24, c.descriptor, type == 2 ? stored : runLength)));
      EXPECT_EQ(pixels(), c.want);
    }
  }
}

TEST_F(TgaDecoderTest, RunLengthPacketsCrossRowsAndStopAtTheLastPixel) {
  // A set top bit means repeat: 0x83 draws one value four times, filling row 0 and the first pixel
  // of row 1. 0xFF asks for 128 pixels where four are left, so it stops there and the 99s are
  // never drawn. A value cut short, such as the lone 4 after 0x82, draws nothing.
  const struct {
    const char* name;
    Bytes data;
    std::vector<Rgb> want;  // 3 x 2, top-down
  } cases[] = {
      {"repeat across the row end", {0x83, 9, 9, 9, 0x01, 1, 1, 1, 2, 2, 2}, {g(9), g(9), g(9), g(9), g(1), g(2)}},
      {"raw across the row end", {0x04, 1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5, 5, 5, 0x80, 6, 6, 6},
       {g(1), g(2), g(3), g(4), g(5), g(6)}},
      {"last repeat runs past the end", {0x81, 7, 7, 7, 0xFF, 8, 8, 8, 0x80, 99, 99, 99},
       {g(7), g(7), g(8), g(8), g(8), g(8)}},
      {"last raw packet runs past the end", {0x83, 5, 5, 5, 0x05, 1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4},
       {g(5), g(5), g(5), g(5), g(1), g(2)}},
      {"data ends inside a raw packet", {0x81, 6, 6, 6, 0x02, 1, 1, 1, 2, 2},
       {g(6), g(6), g(1), kBlack, kBlack, kBlack}},
      {"data ends before a repeated value", {0x02, 1, 1, 1, 2, 2, 2, 3, 3, 3, 0x82, 4},
       {g(1), g(2), g(3), kBlack, kBlack, kBlack}},
      {"data ends at a packet header", {0x81, 4, 4, 4}, {g(4), g(4), kBlack, kBlack, kBlack, kBlack}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(load(fixtures::makeTga(10, 3, 2, 24, 0x20, c.data)));
    EXPECT_EQ(pixels(), c.want);
  }
}

TEST_F(TgaDecoderTest, PixelsOfACutFileStayWhereTheyBelong) {
  // Bottom-up 2 x 2 cut after three stored pixels: the stored rows run upward.
  for (const uint8_t type : {2, 10}) {
    SCOPED_TRACE(int{type});
    Bytes data = type == 2 ? grey24({1, 2, 3}) : Bytes{0x80, 1, 1, 1, 0x01, 2, 2, 2, 3, 3, 3, 0x80};
    data.push_back(4);  // a partial pixel value
    ASSERT_TRUE(load(fixtures::makeTga(type, 2, 2, 24, 0x00, data)));
    // The first stored row, 1 2, is the bottom one; the second has only its left pixel, so the gap
    // is at the top right.
    EXPECT_EQ(pixels(), (std::vector<Rgb>{g(3), kBlack, g(1), g(2)}));
  }
}

TEST_F(TgaDecoderTest, ImageIdAndColourMapAreSkipped) {
  // 25 bits take 4 whole bytes, so the pixels start after 5 + 12 = 17 bytes. Counting 3 bytes an
  // entry would start in the 0xEE filler and show as wrong colours.
  Bytes data(5 + 3 * 4, 0xEE);  // 5 bytes of ID, 3 colour map entries of 4 bytes (25..32 bits)
  const Bytes pixelsStored = grey24({10, 20});
  data.insert(data.end(), pixelsStored.begin(), pixelsStored.end());
  ASSERT_TRUE(load(fixtures::makeTga(2, 2, 1, 24, 0x20, data, 5, 3, 25)));
  EXPECT_EQ(pixels(), (std::vector<Rgb>{g(10), g(20)}));
}

TEST_F(TgaDecoderTest, OtherTypesAreRefusedAndOtherDepthsLoadBlack) {
  for (const uint8_t type : {0, 1, 3, 9, 11, 32, 255}) {
    EXPECT_FALSE(load(fixtures::makeTga(type, 1, 1, 8, 0x20, {200, 200, 200}))) << int{type};
    EXPECT_TRUE(slot_.empty());
  }
  // The data is all 200, so black shows that the values were not used.
  for (const uint8_t depth : {8, 12, 0}) {
    ASSERT_TRUE(load(fixtures::makeTga(2, 2, 1, depth, 0x20, Bytes(8, 200)))) << int{depth};
    EXPECT_EQ(pixels(), (std::vector<Rgb>{kBlack, kBlack}));
  }
}

}  // namespace
}  // namespace textoril
