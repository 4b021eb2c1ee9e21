/*
 * Supplies the numbers that score a line of glyphs against its band: blur taps, target ink per
 * channel sum, each drawing's own shape term and the tone error of a span. The constructor fixes
 * kernel_ and fullInk_, while densest_ stays 0 until setDensest, which therefore has to come
 * before prepareBand and toneCost. prepareBand leaves columnInk at full contrast, and toneCost
 * reads it through shapeUpTo and applies densest_ itself.
 */
#include "engine/shape_error_model.h"

#include <cmath>

#include "engine/ink_ramp.h"

namespace textoril {

// With prefix {0, 2, 6}, a pen one and a half pixels in gives 2 + 0.5 x 4 = 4. Positions beyond
// either edge are clamped, which also keeps the read of whole + 1 in range. REQUIRES: prefix is
// not empty.
double shapeUpTo(const std::vector<double>& prefix, int64_t units) {
  const int64_t columns = static_cast<int64_t>(prefix.size()) - 1;
  if (units <= 0) return 0.0;
  const int64_t whole = units / kAdvanceUnitsPerPixel;
  if (whole >= columns) return prefix.back();
  const double part = static_cast<double>(units % kAdvanceUnitsPerPixel) * (1.0 / kAdvanceUnitsPerPixel);
  const double left = prefix[static_cast<size_t>(whole)];
  return left + part * (prefix[static_cast<size_t>(whole) + 1] - left);
}

std::vector<float> shapeGaussian(double sigma) {
  // Written negated so that a NaN sigma also ends up here.
  if (!(sigma > 0.0)) return {1.0f};
  // A Gaussian falls to a thousandth at sqrt(2 ln 1000), about 3.72 sigma. The default shapeSigma
  // 0.35 arrives as 0.495, so the reach is floor(1.84) = 1, three taps.
  const double thousandth = std::sqrt(2.0 * std::log(1000.0));
  const int32_t reach = std::max<int32_t>(1, static_cast<int32_t>(std::floor(thousandth * sigma)));
  std::vector<float> kernel(static_cast<size_t>(2 * reach + 1));
  double sum = 0.0;
  // Summed over the kept taps only, so the cut-off kernel still adds up to 1 and flat areas keep
  // their ink.
  for (int32_t i = -reach; i <= reach; ++i) sum += std::exp(-0.5 * i * i / (sigma * sigma));
  for (int32_t i = -reach; i <= reach; ++i) {
    kernel[static_cast<size_t>(i + reach)] = static_cast<float>(std::exp(-0.5 * i * i / (sigma * sigma)) / sum);
  }
  return kernel;
}

ShapeErrorModel::ShapeErrorModel(const ShapeWeights& weights, int32_t lineHeight, float brightnessFactor)
    : kernel_(shapeGaussian(weights.shapeSigma * std::sqrt(2.0))),
      lineHeight_(std::max<int32_t>(lineHeight, 0)),
      toneWeight_(weights.tone),
      shapeWeight_(weights.shape) {
  for (int32_t sum = 0; sum <= kMaxChannelSum; ++sum) {
    const int32_t value = brightnessValue(sum, brightnessFactor);
    const double ink = 1.0 - static_cast<double>(inkRampTone(value)) / static_cast<double>(kInkRampToneScale);
    fullInk_[static_cast<size_t>(sum)] =
        static_cast<float>(weights.tonePower == 1.0 ? ink : std::pow(ink, weights.tonePower));
  }
}

double ShapeErrorModel::ownTerm(const ShapeDrawing& drawing, const ShapeKernels& kernels) const {
  if (shapeWeight_ == 0.0 || !isWhole(drawing)) return 0.0;
  // The drawing on a canvas with room for the blur, blurred, correlated with itself.
  const int32_t reach = this->reach();
  const int32_t w = drawing.width + 2 * reach;
  const int32_t h = drawing.height + 2 * reach;
  std::vector<float> canvas(static_cast<size_t>(w) * static_cast<size_t>(h), 0.0f);
  for (int32_t y = 0; y < drawing.height; ++y) {
    for (int32_t x = 0; x < drawing.width; ++x) {
      canvas[static_cast<size_t>(y + reach) * static_cast<size_t>(w) + static_cast<size_t>(x + reach)] =
          drawing.coverage[static_cast<size_t>(y) * static_cast<size_t>(drawing.width) + static_cast<size_t>(x)];
    }
  }
  std::vector<float> across(canvas.size());
  std::vector<float> blurred(canvas.size());
  for (int32_t y = 0; y < h; ++y) {
    const ptrdiff_t row = static_cast<ptrdiff_t>(y) * w;
    kernels.blurAcross(canvas.data() + row, w, kernel_.data(), reach, across.data() + row);
  }
  std::vector<const float*> down(static_cast<size_t>(2 * reach + 1));
  for (int32_t y = 0; y < h; ++y) {
    for (int32_t k = -reach; k <= reach; ++k) {
      // Null stands for a row beyond the canvas, as in prepareBand: with reach 1, row 0 passes
      // null, row 0, row 1.
      down[static_cast<size_t>(k + reach)] =
          y + k >= 0 && y + k < h ? across.data() + static_cast<ptrdiff_t>(y + k) * w : nullptr;
    }
    kernels.blurDown(down.data(), w, kernel_.data(), reach, blurred.data() + static_cast<ptrdiff_t>(y) * w);
  }
  double shape = 0.0;
  for (size_t i = 0; i < canvas.size(); ++i) shape += static_cast<double>(canvas[i]) * blurred[i];
  return shapeWeight_ * shape;
}

// REQUIRES: advance is not 0; only the line height is kept from dividing by zero.
double ShapeErrorModel::toneScale(int64_t advance) const {
  return toneWeight_ / (static_cast<double>(advance) / kAdvanceUnitsPerPixel * std::max(lineHeight_, 1));
}

double ShapeErrorModel::toneCost(const ShapeBand& band, int64_t from, int64_t to, double ink) const {
  // Target ink between two pen positions, the columns taken in part where the cell cuts them.
  const double area = static_cast<double>(to - from) / kAdvanceUnitsPerPixel * lineHeight_;
  // An empty or backward span costs nothing, such as the blank rest of a line that already fills
  // the band.
  if (!(area > 0.0)) return 0.0;
  const double target = densest_ * (shapeUpTo(band.columnInk, to) - shapeUpTo(band.columnInk, from));
  const double difference = ink - target;
  // Both inks are totals, so dividing by the area once gives the squared difference of means times
  // the area: ink 4 against 2 over area 8 is 4 / 8 = 0.25^2 x 8 = 0.5.
  return toneWeight_ * difference * difference / area;
}

}  // namespace textoril
