/*
 * Checks how a source picture becomes the work image and then the pixel grid that is rendered. A
 * slider position gives a scale factor, the factor and the cell aspect give a target size, and the
 * picture is either copied unchanged or resized to that size. The expected numbers depend on
 * single-precision rounding, so reordering the arithmetic can change a size by a pixel. A work
 * image can be passed to several preparations in turn and keeps its buffer between them.
 */
#include "engine/image_preparation.h"

#include <gtest/gtest.h>

#include <cstring>

#include "tests/engine/picture_fixture.h"

namespace textoril {
namespace {

using testing::TestPicture;

// The factor is the square of position / 100, so 50 gives 0.25. At 99 the expected value lies just
// under 0.9801, which pins the rounding of the intermediate steps. Every position from 10 to 99
// must stay below 1, leaving 100 as the unscaled one.
TEST(ImagePreparation, ScaleFactorInSinglePrecisionSteps) {
  EXPECT_EQ(computeScaleFactor(10), 0.0099999998f);
  EXPECT_EQ(computeScaleFactor(50), 0.25f);
  EXPECT_EQ(computeScaleFactor(60), 0.36000001f);
  EXPECT_EQ(computeScaleFactor(99), 0.98009992f);
  EXPECT_EQ(computeScaleFactor(100), 1.0f);
  for (int32_t position = 10; position < 100; ++position) EXPECT_LT(computeScaleFactor(position), 1.0f) << position;
}

TEST(ImagePreparation, TargetSizeRoundsToFloatBeforeTheCeiling) {
  struct Case {
    int32_t width, height, position;
    float aspect;
    PictureSize expected;
  };
  // The aspect applies to the height only, and both sides round up: 480 x 0.25 x 11 / 13 is 101.5,
  // giving 102, while the width stays at 640 x 0.25 = 160.
  for (const Case& c : {Case{640, 480, 50, 1.0f, {160, 120}}, Case{640, 480, 50, 11.0f / 13.0f, {160, 102}},
                        Case{300, 300, 60, 1.0f, {109, 109}},  // 108.0000043 is 108.0000076 as a float
                        Case{50, 50, 10, 1.0f, {1, 1}},        // 0.49999999 becomes 0.5, then 1
                        Case{1, 1, 10, 1.0f, {1, 1}}, Case{10, 10, 99, 1.0f, {10, 10}},
                        Case{100, 100, 99, 14.0f / 13.0f, {99, 106}},
                        // Sound limits: a zero aspect still gives a row, a huge one at most 32767.
                        Case{100, 100, 50, 0.0f, {25, 1}}, Case{100, 32000, 99, 3.0f, {99, 32767}}}) {
    EXPECT_EQ(computeTargetSize(c.width, c.height, computeScaleFactor(c.position), c.aspect), c.expected)
        << c.width << "x" << c.height << " at " << c.position << " aspect " << c.aspect;
  }
}

TEST(ImagePreparation, ConfirmationAbove60000Pixels) {
  // The limit itself passes without a question: 300 x 200 is exactly 60000, while 245 x 245 is
  // 60025.
  EXPECT_FALSE(needsConfirmation(300, 200));
  EXPECT_TRUE(needsConfirmation(245, 245));
  EXPECT_FALSE(needsConfirmation(60000, 1));
  EXPECT_TRUE(needsConfirmation(60001, 1));
  EXPECT_TRUE(needsConfirmation(32767, 32767));  // no 32-bit overflow
}

TEST(ImagePreparation, UnscaledCasesCopyThePictureUnchanged) {
  struct Case {
    int32_t width, height, position;
    float aspect;
  };
  // At position 100 the aspect is ignored, so 480 rows stay 480 even with 0.85. At 99 a 10 x 10
  // picture shrinks to 9.8, which rounds up to 10 again, and the target equals the source.
  for (const Case& c : {Case{640, 480, 100, 0.85f}, Case{640, 480, 100, 1.3f}, Case{10, 10, 99, 1.0f}}) {
    for (const int32_t bpp : {24, 32}) {
      TestPicture source(c.width, c.height, bpp);
      source.fillRandom(11);
      WorkImage work;
      ASSERT_EQ(prepareWorkImage(source.view(), computeScaleFactor(c.position), c.aspect, work), Status::Code::ok);
      ASSERT_EQ(work.width(), c.width);
      ASSERT_EQ(work.height(), c.height);
      ASSERT_EQ(work.bitsPerPixel(), bpp);
      for (int32_t y = 0; y < c.height; ++y) {
        // Compared row by row over the pixel bytes only, because the two strides may differ and
        // padding has no defined content to match.
        ASSERT_EQ(std::memcmp(work.data() + static_cast<size_t>(y) * work.stride(), source.pixel(0, y),
                              static_cast<size_t>(c.width) * static_cast<size_t>(bpp / 8)),
                  0)
            << "row " << y;
      }
    }
  }
}

TEST(ImagePreparation, ResizesToTheTargetWithTheAreaMean) {
  TestPicture source(2, 2, 24);
  source.set(0, 0, 0, 10, 200);
  source.set(1, 0, 40, 10, 100);
  source.set(0, 1, 80, 10, 0);
  source.set(1, 1, 120, 10, 100);
  WorkImage work;
  // Each side becomes 2 x 0.25 = 0.5, rounded up to 1, so one pixel averages all four: the first
  // channel is (0 + 40 + 80 + 120) / 4 = 60.
  ASSERT_EQ(prepareWorkImage(source.view(), computeScaleFactor(50), 1.0f, work), Status::Code::ok);
  ASSERT_EQ(work.width(), 1);
  ASSERT_EQ(work.height(), 1);
  EXPECT_EQ(work.data()[0], 60);
  EXPECT_EQ(work.data()[1], 10);
  EXPECT_EQ(work.data()[2], 100);

  TestPicture tall(100, 100, 32);
  tall.fillRandom(5);
  // One side shrinks while the other grows: 100 x 0.9801 rounds up to 99, and times 14 / 13 it is
  // about 105.5, giving 106.
  ASSERT_EQ(prepareWorkImage(tall.view(), computeScaleFactor(99), 14.0f / 13.0f, work, 2), Status::Code::ok);
  EXPECT_EQ(work.width(), 99);
  EXPECT_EQ(work.height(), 106);  // taller than the source
  EXPECT_EQ(work.bitsPerPixel(), 32);
  EXPECT_EQ(work.stride(), 99u * 4);
}

TEST(ImagePreparation, ReusesTheBufferOfAnEarlierConversion) {
  TestPicture big(300, 200, 24);
  TestPicture small(40, 30, 24);
  WorkImage work;
  ASSERT_EQ(prepareWorkImage(big.view(), 1.0f, 1.0f, work), Status::Code::ok);
  // The pointer must survive both a smaller picture and the return to the first size, so shrinking
  // must not give the memory up.
  const uint8_t* buffer = work.data();
  ASSERT_EQ(prepareWorkImage(small.view(), computeScaleFactor(50), 1.0f, work), Status::Code::ok);
  EXPECT_EQ(work.width(), 10);
  EXPECT_EQ(work.data(), buffer);
  ASSERT_EQ(prepareWorkImage(big.view(), 1.0f, 1.0f, work), Status::Code::ok);
  EXPECT_EQ(work.data(), buffer);
}

TEST(ImagePreparation, RejectsMalformedSources) {
  TestPicture picture(4, 4, 24);
  struct Case {
    const char* name;
    ImageView view;
  };
  // Every case starts as a copy of this valid view and has one field spoiled, so a rejection can
  // be traced to that field. The view refers to the picture, which has to stay alive.
  const ImageView good = picture.view();
  std::vector<Case> cases{{"no data", good}, {"zero width", good}, {"too tall", good}, {"16 bits", good},
                          {"short stride", good}};
  cases[0].view.data = nullptr;
  cases[1].view.width = 0;
  cases[2].view.height = 32768;
  cases[3].view.bitsPerPixel = 16;
  // A row of four 24-bit pixels needs 12 bytes, so 11 is one too few.
  cases[4].view.stride = 11;
  for (const Case& c : cases) {
    WorkImage work;
    EXPECT_EQ(prepareWorkImage(c.view, 0.25f, 1.0f, work), Status::Code::invalidArgument) << c.name;
  }
}

TEST(ImagePreparation, CapturedGridHoldsBlueGreenRedWithoutGaps) {
  for (const int32_t bpp : {24, 32}) {
    TestPicture source(3, 2, bpp);  // 24-bit rows of 9 bytes are padded to 12
    source.fillRandom(9);
    WorkImage work;
    ASSERT_EQ(prepareWorkImage(source.view(), 1.0f, 1.0f, work), Status::Code::ok);
    PixelGrid grid;
    // The grid must shrink to exactly 3 x 2 = 6 entries, with none of the old ones left behind.
    grid.pixels.assign(100, 0xFFFFFFFFu);  // an earlier, larger grid
    ASSERT_TRUE(capturePixelGrid(work, grid));
    ASSERT_EQ(grid.width, 3);
    ASSERT_EQ(grid.height, 2);
    ASSERT_EQ(grid.pixels.size(), 6u);
    for (int32_t y = 0; y < 2; ++y) {
      for (int32_t x = 0; x < 3; ++x) {
        const uint8_t* p = source.pixel(x, y);
        // The first byte lands in the lowest bits. The mask leaves the top byte out of the
        // comparison, as a 24-bit source has no fourth byte to supply it.
        EXPECT_EQ(grid.pixels[static_cast<size_t>(y * 3 + x)] & 0xFFFFFFu,
                  static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16)
            << bpp << " bits, pixel " << x << "," << y;
      }
    }
  }
}

}  // namespace
}  // namespace textoril
