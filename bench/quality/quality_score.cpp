/*
 * Turns pictures into grey samples, shrinks them by area and measures how alike they are.
 * scoreDrawnText ties the steps together: it derives one grid from the source picture, filters
 * both images to it and hands the results to ssim and correlation, which compare samples at equal
 * positions and so rely on equal sizes.
 */
#include "bench/quality/quality_score.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace textoril::quality {
namespace {

// One old sample and the share it has in a new one.
struct Tap {
  int32_t source;
  float weight;
};

// For each of `to` new positions along a side of `from` old ones: the old
// positions under its footprint and their weights (overlap / footprint).
std::vector<std::vector<Tap>> areaTaps(int32_t from, int32_t to) {
  std::vector<std::vector<Tap>> taps(static_cast<size_t>(to));
  // The width of one new position's footprint, in old samples. From 5 to 2 it is 2.5: position 0
  // takes samples 0, 1 and 2 with weights 0.4, 0.4 and 0.2, and position 1 takes 2, 3 and 4 with
  // 0.2, 0.4 and 0.4. When enlarging, from 2 to 4, the step is 0.5 and each position copies one
  // sample with weight 1.
  const double step = static_cast<double>(from) / to;
  for (int32_t i = 0; i < to; ++i) {
    const double begin = i * step;
    const double end = (i + 1) * step;
    // The test against `from` stops a rounded `end` from reaching past the last sample.
    for (auto s = static_cast<int32_t>(std::floor(begin)); s < from && s < end; ++s) {
      const double overlap = std::min<double>(end, s + 1) - std::max<double>(begin, s);
      if (overlap > 0) taps[static_cast<size_t>(i)].push_back(Tap{s, static_cast<float>(overlap / step)});
    }
  }
  return taps;
}

}  // namespace

GreyImage pictureGrey(const ImageView& picture) {
  GreyImage grey(picture.width, picture.height, 1.0f);
  const size_t bytesPerPixel = picture.bitsPerPixel == 32 ? 4 : 3;
  for (int32_t y = 0; y < picture.height; ++y) {
    const uint8_t* row = picture.data + static_cast<size_t>(y) * picture.stride;
    for (int32_t x = 0; x < picture.width; ++x) {
      const uint8_t* p = row + static_cast<size_t>(x) * bytesPerPixel;
      // The channels lie in memory as blue, green, red, and a fourth byte is skipped: the bytes 0,
      // 0, 255 are pure red and give 0.299.
      grey.at(x, y) = static_cast<float>((0.114 * p[0] + 0.587 * p[1] + 0.299 * p[2]) / 255.0);
    }
  }
  return grey;
}

GreyImage boxFilter(const GreyImage& image, int32_t width, int32_t height) {
  const auto columns = areaTaps(image.width, width);
  const auto rows = areaTaps(image.height, height);
  // The filter runs across first and then down. A pixel's share in the two passes multiplies to
  // the area of it that lies under the footprint, at far less cost than summing whole rectangles.
  GreyImage across(width, image.height, 0.0f);
  for (int32_t y = 0; y < image.height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      double sum = 0.0;
      for (const Tap& tap : columns[static_cast<size_t>(x)]) sum += tap.weight * image.at(tap.source, y);
      across.at(x, y) = static_cast<float>(sum);
    }
  }
  GreyImage result(width, height, 0.0f);
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      double sum = 0.0;
      for (const Tap& tap : rows[static_cast<size_t>(y)]) sum += tap.weight * across.at(x, tap.source);
      result.at(x, y) = static_cast<float>(sum);
    }
  }
  return result;
}

double ssim(const GreyImage& a, const GreyImage& b) {
  constexpr int32_t kRadius = 5;
  constexpr double kSigma = 1.5;
  constexpr double kC1 = 0.01 * 0.01;
  constexpr double kC2 = 0.03 * 0.03;
  double kernel[2 * kRadius + 1];
  // One side of the window; the product of two entries gives the two-dimensional Gaussian. It is
  // not normalised here because each window divides by the weights it really used.
  for (int32_t d = -kRadius; d <= kRadius; ++d) kernel[d + kRadius] = std::exp(-(d * d) / (2 * kSigma * kSigma));

  double total = 0.0;
  for (int32_t y = 0; y < a.height; ++y) {
    for (int32_t x = 0; x < a.width; ++x) {
      double weights = 0, sa = 0, sb = 0, saa = 0, sbb = 0, sab = 0;
      for (int32_t dy = -kRadius; dy <= kRadius; ++dy) {
        const int32_t yy = y + dy;
        if (yy < 0 || yy >= a.height) continue;
        for (int32_t dx = -kRadius; dx <= kRadius; ++dx) {
          const int32_t xx = x + dx;
          if (xx < 0 || xx >= a.width) continue;
          const double w = kernel[dy + kRadius] * kernel[dx + kRadius];
          const double va = a.at(xx, yy);
          const double vb = b.at(xx, yy);
          // In a corner only 6 x 6 of the 121 samples lie inside, so this sum differs from place
          // to place.
          weights += w;
          sa += w * va;
          sb += w * vb;
          saa += w * va * va;
          sbb += w * vb * vb;
          sab += w * va * vb;
        }
      }
      const double meanA = sa / weights;
      const double meanB = sb / weights;
      // The mean of squares less the square of the mean can fall just below zero by rounding in a
      // flat window, hence the clamp.
      const double varA = std::max(0.0, saa / weights - meanA * meanA);
      const double varB = std::max(0.0, sbb / weights - meanB * meanB);
      const double cov = sab / weights - meanA * meanB;
      // The constants keep the quotient defined in flat windows: two equal flat ones give 1, while
      // flat white against flat black gives about 0.0001.
      total += ((2 * meanA * meanB + kC1) * (2 * cov + kC2)) /
               ((meanA * meanA + meanB * meanB + kC1) * (varA + varB + kC2));
    }
  }
  return a.values.empty() ? 0.0 : total / static_cast<double>(a.values.size());
}

double correlation(const GreyImage& a, const GreyImage& b) {
  // Samples are paired by index, up to the shorter length.
  const size_t n = std::min(a.values.size(), b.values.size());
  if (n == 0) return 0.0;
  double meanA = 0, meanB = 0;
  for (size_t i = 0; i < n; ++i) {
    meanA += a.values[i];
    meanB += b.values[i];
  }
  meanA /= static_cast<double>(n);
  meanB /= static_cast<double>(n);
  double cov = 0, varA = 0, varB = 0;
  for (size_t i = 0; i < n; ++i) {
    const double da = a.values[i] - meanA;
    const double db = b.values[i] - meanB;
    cov += da * db;
    varA += da * da;
    varB += db * db;
  }
  // A flat picture has no variance to divide by.
  if (varA <= 0 || varB <= 0) return 0.0;
  return cov / std::sqrt(varA * varB);
}

QualityScore scoreDrawnText(const GreyImage& drawnText, const GreyImage& picture, int32_t gridWidth) {
  QualityScore score;
  // An empty input returns the default score, whose grid size of 0 x 0 shows that nothing was
  // compared.
  if (drawnText.width <= 0 || drawnText.height <= 0 || picture.width <= 0 || picture.height <= 0) return score;
  score.gridWidth = std::max(gridWidth, 1);
  // The height follows the source picture, not the drawn text: 64 across for a 3000 x 2000 picture
  // gives 42.67, rounded to 43. A very wide picture still gets one row.
  score.gridHeight = std::max<int32_t>(
      1, static_cast<int32_t>(std::lround(static_cast<double>(score.gridWidth) * picture.height / picture.width)));
  const GreyImage text = boxFilter(drawnText, score.gridWidth, score.gridHeight);
  const GreyImage source = boxFilter(picture, score.gridWidth, score.gridHeight);
  score.ssim = ssim(text, source);
  score.correlation = correlation(text, source);
  return score;
}

}  // namespace textoril::quality
