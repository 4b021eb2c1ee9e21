/*
 * Checks the slider arithmetic against fixed values: size labels, an automatic size position for a
 * picture width, and brightness. The expected size labels follow position squared over 100, with
 * one decimal up to position 31 and none from 32 on.
 */
#include "engine/size_arithmetic.h"

#include <gtest/gtest.h>

namespace textoril {
namespace {

TEST(SizeArithmetic, SizeLabelsMatchTheSliderTable) {
  const char* oneDecimal[] = {"1.0%", "1.2%", "1.4%", "1.7%", "2.0%", "2.3%", "2.6%", "2.9%", "3.2%", "3.6%", "4.0%",
                              "4.4%", "4.8%", "5.3%", "5.8%", "6.3%", "6.8%", "7.3%", "7.8%", "8.4%", "9.0%", "9.6%"};
  // Ties round up: 15 gives 2.25 and reads 2.3%, 25 gives 6.25 and reads 6.3%, so formatting that
  // rounds halves to even would fail.
  for (int32_t position = 10; position <= 31; ++position) {
    EXPECT_EQ(sizeLabelText(position), oneDecimal[position - 10]) << "position " << position;
  }
  struct Case {
    int32_t position;
    const char* label;
  };
  for (const Case& c : {Case{32, "10%"}, Case{35, "12%"}, Case{50, "25%"}, Case{63, "40%"}, Case{75, "56%"},
                        Case{99, "98%"}, Case{100, "100%"}}) {
    EXPECT_EQ(sizeLabelText(c.position), c.label) << "position " << c.position;
  }
}

TEST(SizeArithmetic, EveryPositionGivesAWellFormedLabel) {
  for (int32_t position = 10; position <= 100; ++position) {
    const std::string label = sizeLabelText(position);
    ASSERT_EQ(label.back(), '%');
    const bool oneDecimal = label.find('.') != std::string::npos;
    EXPECT_EQ(oneDecimal, position <= 31) << label;
    if (oneDecimal) {
      EXPECT_EQ(label.size() - label.find('.'), 3u) << label;
    }
  }
}

TEST(SizeArithmetic, AutoSizeAimsAtAbout32PixelsUnclamped) {
  struct Case {
    int32_t width;
    int32_t position;
  };
  // The values fit 100 * sqrt(32 / width) cut to a whole number: 320 gives 31.6, so 31. On paper
  // 1250 gives exactly 16, yet 15 is expected, so even reordering the floating-point steps can
  // fail here.
  for (const Case& c : {Case{32, 100}, Case{33, 98}, Case{128, 50}, Case{320, 31}, Case{800, 20}, Case{1250, 15},
                        Case{3200, 10}, Case{4000, 8}, Case{20, 126}, Case{0, 100}}) {
    EXPECT_EQ(autoSizePosition(c.width), c.position) << "width " << c.width;
  }
}

TEST(SizeArithmetic, BrightnessLabelAndFactor) {
  // Compared without tolerance, so the factor must be the very float the literal names.
  EXPECT_EQ(brightnessFactorFromPosition(100), 1.0f);
  EXPECT_EQ(brightnessFactorFromPosition(1), 0.01f);
  EXPECT_EQ(brightnessFactorFromPosition(137), 1.37f);
  EXPECT_EQ(brightnessFactorFromPosition(200), 2.0f);
  EXPECT_EQ(brightnessLabelText(1), "1%");
  EXPECT_EQ(brightnessLabelText(100), "100%");
  EXPECT_EQ(brightnessLabelText(200), "200%");
}

}  // namespace
}  // namespace textoril
