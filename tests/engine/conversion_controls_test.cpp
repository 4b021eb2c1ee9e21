#include "engine/conversion_controls.h"

#include <gtest/gtest.h>

#include "engine/image_preparation.h"

namespace textoril {
namespace {

// The resize's own width for the scale chosen for a column count: exact
// wherever the count lies within 1 %..100 % of the width, whatever rounding
// the float quotient had.
TEST(ScaleForColumns, GivesExactlyThatManyColumnsWithinTheSliderRange) {
  for (int32_t width : {1, 3, 7, 99, 100, 101, 333, 640, 1000, 4224, 12345, 30000}) {
    for (int32_t columns = 1; columns <= width; columns += (width > 2000 ? 37 : 1)) {
      if (columns * 100 < width) continue;  // below 1 %: checked below
      const float scale = scaleFactorForColumns(columns, width);
      ASSERT_EQ(computeTargetSize(width, 1, scale, 1.0f).width, columns) << width << " px to " << columns;
    }
  }
}

TEST(ScaleForColumns, StaysWithinTheSliderRange) {
  const float smallest = computeScaleFactor(kMinSizePosition);
  const float largest = computeScaleFactor(kMaxSizePosition);
  struct Case {
    int32_t columns, width;
    float expected;
  };
  for (const Case& c : {Case{1, 1000, smallest}, Case{5, 1000, smallest}, Case{2000, 1000, largest},
                        Case{1000, 1000, largest}, Case{7, 7, largest}}) {
    EXPECT_EQ(scaleFactorForColumns(c.columns, c.width), c.expected) << c.columns << " of " << c.width;
  }
  // At 1 % the width follows from the smallest scale, as the slider's end gives it.
  EXPECT_EQ(computeTargetSize(1000, 1, scaleFactorForColumns(3, 1000), 1.0f).width, 10);
}

TEST(ScaleForColumns, TakesPrecedenceInTheSnapshot) {
  ConversionControls controls;
  controls.autoSize = true;
  controls.sizePosition = 20;
  controls.columns = 80;
  const ConversionSettings settings = conversionSettings(controls, 800);
  EXPECT_EQ(computeTargetSize(800, 1, settings.scaleFactor, 1.0f).width, 80);
}

}  // namespace
}  // namespace textoril
