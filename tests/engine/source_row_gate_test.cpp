// The resize on a source whose rows arrive top-down from another thread.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/area_resize.h"
#include "engine/image_preparation.h"
#include "engine/source_row_gate.h"
#include "tests/engine/arriving_rows.h"
#include "tests/engine/picture_fixture.h"

namespace textoril {
namespace {

using testing::RingOfRows;
using testing::TestPicture;
using testing::TricklingRows;

// One depth serves both sides, as the resize changes the size and not the pixel format.
struct Shape {
  int32_t sourceWidth, sourceHeight, width, height, bpp;
};

// The second case takes 90 / 13, nearly 7 old rows for each new one. The third goes the other way,
// with 30 / 7, over 4 new rows to an old one, so neighbouring new rows need the same old row and
// it cannot be given up after the first use.
const Shape kShapes[] = {
    {61, 47, 23, 19, 24},  // shrinking, padded rows
    {40, 90, 7, 13, 32},   // shrinking, many old rows per new row
    {9, 7, 20, 30, 24},    // growing: new rows share old rows
    {50, 10, 13, 29, 32},  // narrower but taller
};

TEST(GatedResize, SameBytesAsTheWholeSourceWhileRowsTrickleIn) {
  for (const Shape& s : kShapes) {
    TestPicture finished(s.sourceWidth, s.sourceHeight, s.bpp);
    finished.fillRandom(static_cast<uint32_t>(s.sourceWidth + s.height));
    TestPicture expected(s.width, s.height, s.bpp);
    // The overload without a gate reads the finished picture on one thread and answers with a
    // bool; the gated one below answers with a status, since its rows may fail to come.
    ASSERT_TRUE(areaResize(finished.view(), expected.bytes.data(), s.width, s.height, expected.stride, 1));
    for (const int32_t threads : {1, 2, 3}) {
      for (const int32_t step : {1, 5}) {
        TricklingRows gate(finished, step);
        TestPicture out(s.width, s.height, s.bpp);
        EXPECT_EQ(areaResize(gate.arriving.view(), out.bytes.data(), s.width, s.height, out.stride, threads, gate),
                  Status::Code::ok);
        // Whole buffers can be compared, padding included: both pictures are built the same way
        // and the resize does not write the padding.
        EXPECT_EQ(out.bytes, expected.bytes) << s.sourceWidth << "x" << s.sourceHeight << " -> " << s.width << "x"
                                             << s.height << ", " << threads << " threads, rows by " << step;
        // Once every row is done, every source row the last one read is given back.
        EXPECT_EQ(gate.givenBack(), s.sourceHeight) << threads << " threads, rows by " << step;
      }
    }
  }
}

TEST(GatedResize, PreparedPictureEqualsTheUngatedOneScaledOrCopied) {
  TestPicture finished(80, 60, 24);
  finished.fillRandom(9);
  for (const float scale : {computeScaleFactor(50), computeScaleFactor(93), 1.0f}) {
    WorkImage expected;
    // The same call without a gate gives the reference; the gate pointer and the arriving view are
    // all that differ below.
    ASSERT_EQ(prepareWorkImage(finished.view(), scale, 1.2f, expected, 2), Status::Code::ok);
    TricklingRows gate(finished, 3);
    WorkImage work;
    ASSERT_EQ(prepareWorkImage(gate.arriving.view(), scale, 1.2f, work, 2, &gate), Status::Code::ok);
    // Sizes come first and end the test on a mismatch, because the offsets and row length below
    // are taken from the expected image and used to read the other one too.
    ASSERT_EQ(work.width(), expected.width());
    ASSERT_EQ(work.height(), expected.height());
    // Only the pixels: the resize leaves the row padding as it was.
    const size_t rowBytes = static_cast<size_t>(expected.width()) * 3;
    for (int32_t y = 0; y < expected.height(); ++y) {
      const size_t at = static_cast<size_t>(y) * expected.stride();
      ASSERT_EQ(std::memcmp(work.data() + at, expected.data() + at, rowBytes), 0) << "scale " << scale << " row " << y;
    }
  }
}

TEST(GatedResize, RowsThatNeverComeEndTheResizeWithoutAPicture) {
  TestPicture finished(64, 48, 32);
  finished.fillRandom(4);
  // Of 48 rows, none, one, 30 and all but one arrive. At 30 the resize to 12 rows, 4 old rows for
  // each, already has all it needs for 7 new rows, yet the result must still be corrupt.
  for (const int32_t giveUpAt : {0, 1, 30, 47}) {
    for (const int32_t threads : {1, 2, 3}) {
      {
        TricklingRows gate(finished, 2, giveUpAt);
        TestPicture out(16, 12, 32);
        EXPECT_EQ(areaResize(gate.arriving.view(), out.bytes.data(), 16, 12, out.stride, threads, gate),
                  Status::Code::corrupt)
            << "rows end at " << giveUpAt << ", " << threads << " threads";
      }
      // Runs both the scaled path and the plain copy.
      for (const float scale : {0.25f, 1.0f}) {
        TricklingRows gate(finished, 2, giveUpAt);
        WorkImage work;
        EXPECT_EQ(prepareWorkImage(gate.arriving.view(), scale, 1.0f, work, threads, &gate),
                  Status::Code::corrupt)
            << "rows end at " << giveUpAt << ", scale " << scale;
        // The caller must not be left with a partly filled image, even when some rows did arrive.
        EXPECT_TRUE(work.empty());
      }
    }
  }
}

TEST(GatedResize, SameBytesFromARingOfRowsJustLargeEnough) {
  for (const Shape& s : kShapes) {
    TestPicture finished(s.sourceWidth, s.sourceHeight, s.bpp);
    finished.fillRandom(static_cast<uint32_t>(s.sourceHeight + s.width));
    TestPicture expected(s.width, s.height, s.bpp);
    ASSERT_TRUE(areaResize(finished.view(), expected.bytes.data(), s.width, s.height, expected.stride, 1));
    for (const int32_t threads : {1, 2, 4}) {
      // The rows the resize reads at once, and one or two more for the producer.
      const int32_t span = gatedResizeRowSpan(s.sourceHeight, s.height, threads);
      for (const int32_t extra : {1, 2}) {
        // The source of 7 rows never gets a ring larger than itself, however many rows the threads
        // span.
        const int32_t ringRows = std::min(span + extra, s.sourceHeight);
        RingOfRows gate(finished, ringRows, ringRows - 1);
        TestPicture out(s.width, s.height, s.bpp);
        EXPECT_EQ(areaResize(gate.view(), out.bytes.data(), s.width, s.height, out.stride, threads, gate),
                  Status::Code::ok);
        EXPECT_EQ(out.bytes, expected.bytes) << s.sourceWidth << "x" << s.sourceHeight << " -> " << s.width << "x"
                                             << s.height << ", " << threads << " threads, ring of " << ringRows;
      }
    }
  }
}

TEST(GatedResize, ARingThatCannotHoldWhatIsNeededEndsWithoutAPicture) {
  TestPicture finished(40, 90, 24);
  finished.fillRandom(3);
  // A new row of 90 / 6 old rows: a ring of 8 never holds one footprint.
  for (const int32_t threads : {1, 3}) {
    RingOfRows gate(finished, 8, 7);
    TestPicture out(10, 6, 24);
    // A footprint of 15 rows cannot fit in 8, so waiting would never end; the resize has to give
    // up with corrupt, on one thread as on several.
    EXPECT_EQ(areaResize(gate.view(), out.bytes.data(), 10, 6, out.stride, threads, gate),
              Status::Code::corrupt);
  }
  // The unscaled copy needs every row at once.
  RingOfRows gate(finished, 8, 7);
  WorkImage work;
  // All 90 rows would have to be present together, so the ring of 8 fails here for any thread
  // count.
  EXPECT_EQ(prepareWorkImage(gate.view(), 1.0f, 1.0f, work, 2, &gate), Status::Code::corrupt);
  EXPECT_TRUE(work.empty());
}

}  // namespace
}  // namespace textoril
