/*
 * Checks areaResize against averages worked out by hand, against a slow reference that weighs each
 * old pixel by its overlap, and against its own output with other thread counts. All resizes go
 * through one helper, which makes the target picture and expects success. Only the comparison with
 * the reference allows a rounding gap; the others demand equal values.
 */
#include "engine/area_resize.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "tests/engine/picture_fixture.h"

namespace textoril {
namespace {

using testing::TestPicture;

// The target takes the source's bit depth. The check is non-fatal, so the picture is returned and
// compared even when the resize reports failure.
TestPicture resized(const TestPicture& source, int32_t width, int32_t height, int32_t threads = 1) {
  TestPicture out(width, height, source.bitsPerPixel);
  EXPECT_TRUE(areaResize(source.view(), out.bytes.data(), width, height, out.stride, threads));
  return out;
}

// Mean of the old pixels under each new pixel's footprint, each weighted by
// the area of it inside, computed pixel by pixel in double precision.
double referenceValue(const TestPicture& source, int32_t width, int32_t height, int32_t x, int32_t y, int channel) {
  // Going from 3 to 2 pixels across, new pixel 0 covers 0 to 1.5: old pixel 0 weighs 1 and old
  // pixel 1 weighs 0.5, so values 0 and 90 give 45 / 1.5 = 30.
  const double x0 = static_cast<double>(x) * source.width / width;
  const double x1 = static_cast<double>(x + 1) * source.width / width;
  const double y0 = static_cast<double>(y) * source.height / height;
  const double y1 = static_cast<double>(y + 1) * source.height / height;
  double sum = 0.0;
  double area = 0.0;
  // When growing, a footprint smaller than a pixel can still touch two: from 2 to 3 rows, row 1
  // covers 0.67 to 1.33, a third of each old row. The clamp keeps the loop inside the source
  // however y1 was rounded.
  for (int32_t sy = static_cast<int32_t>(std::floor(y0)); sy < std::min<double>(std::ceil(y1), source.height); ++sy) {
    const double oy = std::min<double>(sy + 1, y1) - std::max<double>(sy, y0);
    for (int32_t sx = static_cast<int32_t>(std::floor(x0)); sx < std::min<double>(std::ceil(x1), source.width); ++sx) {
      const double ox = std::min<double>(sx + 1, x1) - std::max<double>(sx, x0);
      sum += ox * oy * source.pixel(sx, sy)[channel];
      area += ox * oy;
    }
  }
  return sum / area;
}

TEST(AreaResize, HandWorkedAverages) {
  struct Case {
    const char* name;
    int32_t sourceWidth, sourceHeight;
    std::vector<uint8_t> sourceValues;  // one grey value per pixel, row by row
    int32_t width, height;
    std::vector<uint8_t> expected;
  };
  for (const Case& c : std::vector<Case>{
           {"2:1 across", 4, 1, {10, 20, 30, 50}, 2, 1, {15, 40}},
           {"2:1 both ways", 2, 2, {0, 40, 80, 120}, 1, 1, {60}},
           {"3:2 halves the middle pixel", 3, 1, {0, 90, 180}, 2, 1, {30, 150}},
           {"growing height overlaps one or two rows", 1, 2, {0, 90}, 1, 3, {0, 45, 90}},
           {"growing both ways copies", 1, 1, {77}, 3, 2, {77, 77, 77, 77, 77, 77}},
           {"same size copies", 2, 1, {5, 250}, 2, 1, {5, 250}},
       }) {
    for (const int32_t bpp : {24, 32}) {
      TestPicture source(c.sourceWidth, c.sourceHeight, bpp);
      for (int32_t i = 0; i < c.sourceWidth * c.sourceHeight; ++i) {
        const uint8_t v = c.sourceValues[static_cast<size_t>(i)];
        // The second channel is the inverse of the first, so mixing them up shows. The third is
        // not compared: 10 and 20 are stored as 5 and 10 with mean 7.5, while the expected 15
        // would halve to 7.
        source.set(i % c.sourceWidth, i / c.sourceWidth, v, static_cast<uint8_t>(255 - v), v / 2, v);
      }
      const TestPicture out = resized(source, c.width, c.height);
      for (int32_t i = 0; i < c.width * c.height; ++i) {
        const uint8_t* p = out.pixel(i % c.width, i / c.width);
        const uint8_t v = c.expected[static_cast<size_t>(i)];
        EXPECT_EQ(p[0], v) << c.name << " pixel " << i;
        EXPECT_EQ(p[1], 255 - v) << c.name << " pixel " << i;
        if (bpp == 32) {
          EXPECT_EQ(p[3], v) << c.name << " pixel " << i;
        }
      }
    }
  }
}

TEST(AreaResize, RandomPicturesMatchTheAreaReference) {
  struct Case {
    int32_t sourceWidth, sourceHeight, width, height, bpp, threads;
  };
  // The sizes mix shrinking and growing, keep one side unchanged (7 to 7, 64 to 64), change a side
  // only slightly (100 to 99 and 106), and give 4 threads a single output row.
  for (const Case& c : {Case{37, 23, 11, 7, 24, 1}, Case{50, 40, 13, 29, 24, 2}, Case{8, 8, 20, 5, 32, 1},
                        Case{7, 9, 7, 30, 24, 3}, Case{64, 3, 5, 1, 32, 4}, Case{3, 64, 1, 64, 24, 2},
                        Case{100, 100, 99, 106, 24, 2}}) {
    TestPicture source(c.sourceWidth, c.sourceHeight, c.bpp);
    source.fillRandom(static_cast<uint32_t>(c.sourceWidth * 31 + c.height));
    const TestPicture out = resized(source, c.width, c.height, c.threads);
    double worst = 0.0;
    for (int32_t y = 0; y < c.height; ++y) {
      for (int32_t x = 0; x < c.width; ++x) {
        for (int ch = 0; ch < source.channels(); ++ch) {
          const double expected = referenceValue(source, c.width, c.height, x, y, ch);
          worst = std::max(worst, std::fabs(out.pixel(x, y)[ch] - expected));
        }
      }
    }
    // Rounding to the nearest byte may be off by 0.5, which leaves 0.01 for the resize's own
    // arithmetic. Plain truncation could be off by nearly 1 and would fail.
    EXPECT_LE(worst, 0.51) << c.sourceWidth << "x" << c.sourceHeight << " -> " << c.width << "x" << c.height;
  }
}

TEST(AreaResize, ThreadCountDoesNotChangeTheResultOrThePadding) {
  TestPicture source(61, 47, 24);
  source.fillRandom(3);
  const TestPicture one = resized(source, 23, 19, 1);
  // 19 output rows do not divide evenly by 2 or 5, and 64 threads are more than there are rows.
  // Comparing the whole buffers includes the padding.
  for (const int32_t threads : {2, 5, 64}) {
    EXPECT_EQ(resized(source, 23, 19, threads).bytes, one.bytes) << threads << " threads";
  }
  // 23 pixels of 3 bytes leave 3 bytes of padding per row, which stay untouched.
  for (int32_t y = 0; y < 19; ++y) EXPECT_EQ(one.bytes[static_cast<size_t>(y) * one.stride + 69], 0xEE);
}

}  // namespace
}  // namespace textoril
