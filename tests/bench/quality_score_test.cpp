#include "bench/quality/quality_score.h"

#include <gtest/gtest.h>

#include <random>

namespace textoril::quality {
namespace {

GreyImage imageOf(int32_t width, int32_t height, std::initializer_list<float> values) {
  GreyImage image(width, height, 0.0f);
  image.values.assign(values);
  return image;
}

GreyImage noise(int32_t width, int32_t height, uint32_t seed) {
  std::mt19937 random(seed);
  GreyImage image(width, height, 0.0f);
  for (float& v : image.values) v = std::uniform_real_distribution<float>(0.0f, 1.0f)(random);
  return image;
}

TEST(BoxFilter, AveragesEachFootprintByArea) {
  // 4 -> 2 across, 2 -> 1 down: plain means of 2 x 2 blocks.
  const GreyImage halved = boxFilter(imageOf(4, 2, {0, 1, 0.5f, 0.5f, 1, 0, 0.25f, 0.75f}), 2, 1);
  EXPECT_FLOAT_EQ(halved.at(0, 0), 0.5f);
  EXPECT_FLOAT_EQ(halved.at(1, 0), 0.5f);
  // 3 -> 2: the middle pixel is split between both samples.
  const GreyImage thirds = boxFilter(imageOf(3, 1, {0.0f, 0.3f, 0.9f}), 2, 1);
  EXPECT_FLOAT_EQ(thirds.at(0, 0), (1.0f * 0.0f + 0.5f * 0.3f) / 1.5f);
  EXPECT_FLOAT_EQ(thirds.at(1, 0), (0.5f * 0.3f + 1.0f * 0.9f) / 1.5f);
  // Growing repeats the overlapped pixel; the mean survives any reduction.
  const GreyImage grown = boxFilter(imageOf(2, 1, {0.2f, 0.8f}), 4, 1);
  EXPECT_FLOAT_EQ(grown.at(1, 0), 0.2f);
  EXPECT_FLOAT_EQ(grown.at(2, 0), 0.8f);
  const GreyImage big = noise(97, 61, 1);
  const GreyImage small = boxFilter(big, 13, 7);
  double bigSum = 0, smallSum = 0;
  for (const float v : big.values) bigSum += v;
  for (const float v : small.values) smallSum += v;
  EXPECT_NEAR(bigSum / big.values.size(), smallSum / small.values.size(), 1e-5);
}

TEST(Ssim, KnownValuesAndOrder) {
  const GreyImage a = noise(24, 18, 2);
  EXPECT_NEAR(ssim(a, a), 1.0, 1e-12);

  // Flat pictures: only the luminance term is left, (2 x 0.2 x 0.4 + C1) / (0.2^2 + 0.4^2 + C1).
  const GreyImage dark(9, 7, 0.2f);
  const GreyImage mid(9, 7, 0.4f);
  EXPECT_NEAR(ssim(dark, mid), (0.16 + 1e-4) / (0.2 + 1e-4), 1e-5);
  EXPECT_NEAR(ssim(dark, mid), ssim(mid, dark), 1e-12);

  // Less contrast scores lower than the same picture, a flat one lower
  // still, and the negative much lower.
  GreyImage weak = a;
  GreyImage negative = a;
  for (float& v : weak.values) v = 0.25f + 0.5f * v;
  for (float& v : negative.values) v = 1.0f - v;
  const GreyImage flat(24, 18, 0.5f);
  EXPECT_LT(ssim(a, weak), 1.0);
  EXPECT_GT(ssim(a, weak), ssim(a, flat));
  EXPECT_LT(ssim(a, negative), 0.0);
}

TEST(Correlation, LinearRelationsAndFlatPictures) {
  const GreyImage a = noise(10, 10, 3);
  GreyImage scaled = a;
  GreyImage negative = a;
  for (float& v : scaled.values) v = 0.1f + 0.5f * v;
  for (float& v : negative.values) v = 1.0f - v;
  EXPECT_NEAR(correlation(a, scaled), 1.0, 1e-6);
  EXPECT_NEAR(correlation(a, negative), -1.0, 1e-6);
  EXPECT_EQ(correlation(a, GreyImage(10, 10, 0.3f)), 0.0);
  EXPECT_LT(std::abs(correlation(a, noise(10, 10, 4))), 0.3);
}

TEST(PictureGrey, LumaOfBlueGreenRedBytes) {
  // Two 32-bit pixels (blue, green, red, unused) and a padded stride.
  const uint8_t bytes[] = {0, 0, 255, 77, 255, 0, 0, 77, 9, 9, 9, 9,   // red, blue, padding
                           0, 255, 0, 0, 255, 255, 255, 0, 9, 9, 9, 9};  // green, white
  const GreyImage grey = pictureGrey(ImageView{bytes, 2, 2, 12, 32});
  EXPECT_NEAR(grey.at(0, 0), 0.299, 1e-6);
  EXPECT_NEAR(grey.at(1, 0), 0.114, 1e-6);
  EXPECT_NEAR(grey.at(0, 1), 0.587, 1e-6);
  EXPECT_NEAR(grey.at(1, 1), 1.0, 1e-6);
}

TEST(ScoreDrawnText, SameGridForBothFollowingThePicturesAspect) {
  // A drawn text at a larger scale than the picture still matches it.
  const GreyImage picture = boxFilter(noise(40, 10, 5), 160, 40);
  const GreyImage drawn = boxFilter(picture, 320, 80);
  const QualityScore score = scoreDrawnText(drawn, picture, 32);
  EXPECT_EQ(score.gridWidth, 32);
  EXPECT_EQ(score.gridHeight, 8);
  EXPECT_NEAR(score.ssim, 1.0, 1e-4);
  EXPECT_NEAR(score.correlation, 1.0, 1e-4);
  EXPECT_EQ(scoreDrawnText(GreyImage{}, picture).ssim, 0.0);
}

}  // namespace
}  // namespace textoril::quality
