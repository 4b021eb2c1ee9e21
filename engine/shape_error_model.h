// What the shape layout minimises: the error of a line of glyphs against its
// band of the picture, in plain terms, and everything that turns the band
// into the numbers the layout compares (the band's blurred column sums, its
// ink and its own error per column, each glyph's own term).
//
// A line's band is lineHeight rows of block pixels; each pixel asks for the
// target ink t = (1 - tone(v))^p of its brightness value v (the font ramp's
// S-curve, inkRampTone; p the weights' tonePower, mostly 1) times the densest
// candidate's mean ink, so black asks for the densest glyph in every cell.
// The line's drawing d is the chosen glyphs' coverage, each placed at the
// quarter pixel its pen is drawn at, on white; the rows above and below the
// band, where glyphs reach, are white too. A glyph's cell runs from where it is drawn, one advance wide, the
// line's height. The error is
//  - tone: for each glyph's cell (mean ink of the glyph - mean target ink)^2
//    x cell area, and the same for the blank rest of the band from the
//    line's end to the band's width;
//  - shape: <d - t, H (d - t)> summed over every pixel, H the Gaussian blur
//    of shapeSigma x sqrt 2 (taps under a thousandth of the centre's left
//    out): ||G (d - t)||^2 for G the Gaussian of shapeSigma, up to the cut-off;
// each weighted as ShapeWeights say, with two simplifications that make it a
// sum over glyphs: each glyph counts as if drawn alone (what two glyphs'
// drawings share under the blur, <g1, H g2>, is left out), and the picture's
// own part <t, H t> is counted column by column into the cell (or the blank
// rest) the column lies in, so where cells drawn off their exact pens
// overlap or leave a seam, a column counts twice or not at all. Then an
// error is what the glyphs leave over, and paths that have come different
// distances into one state compare fairly.
//
// How it is counted: a glyph's own term <g, H g> is fixed per drawing and
// phase, its cross term <g, H t> one correlation with the band blurred by H.
// The cross term of a glyph drawn at a quarter-pixel phase f (0, 1/4, 1/2,
// 3/4 px) is taken from its whole-pixel drawing spread linearly over the two
// columns each of its pixels then covers (what a stored bitmap drawn at a
// fractional pen is, and close to a shifted outline's coverage): (1 - f) x
// its correlation at the pen's whole pixel + f x the one a pixel right; the
// glyph's tone takes its whole-pixel drawing's ink. Each glyph's error is
// counted in float (the line's sum in double).
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "engine/image_preparation.h"
#include "engine/shape_kernels.h"

namespace textoril {

// One glyph drawn with the pen `phase` quarter pixels right of a whole pixel:
// `width` x `height` coverage values (0 none .. 1 full ink), top row first.
// Its left column lies `left` px right of that whole pixel, its top row
// `row` rows below the top of the line box (either may be negative).
struct ShapeDrawing {
  int32_t left = 0;
  int32_t row = 0;
  int32_t width = 0;
  int32_t height = 0;
  std::vector<float> coverage;
};

// Whether a drawing has all its coverage values.
inline bool isWhole(const ShapeDrawing& drawing) {
  return drawing.width > 0 && drawing.height > 0 &&
         drawing.coverage.size() >= static_cast<size_t>(drawing.width) * static_cast<size_t>(drawing.height);
}

struct ShapeCandidate {
  int32_t code = 0;     // 8-bit code written for it
  int32_t advance = 0;  // the table's advance, 1/kAdvanceUnitsPerPixel px
  std::array<ShapeDrawing, kShapePhases> drawings;  // index: pen phase
};

// The weights of the error's terms. Chosen with the quality benchmark
// (bench/quality/photos_vs_peer.sh, six photos, three fonts): the cell tone
// alone is the font ramp again; the squared error of the drawing against the
// picture after a slight blur (shape) is what puts strokes where the
// picture's edges and lines are, and it raised SSIM at both scales, most at
// 4 px samples, the less blurred the better down to about a third of a
// pixel. A high-pass term beside it added nothing and was dropped.
struct ShapeWeights {
  double tone = 1.0;  // squared error of each cell's mean ink
  // Squared error after a Gaussian blur of shapeSigma, the picture at the
  // glyphs' density (the densest candidate for black): where in the line
  // the ink goes, at the scale of a glyph's strokes.
  double shape = 1.5;
  double shapeSigma = 0.35;  // px
  // The target ink of a pixel is the densest candidate's ink x (1 - tone)^tonePower:
  // 1 keeps the font ramp's S-curve; above 1 the middle tones ask for less ink,
  // for a set whose densest glyphs are solid blocks and shades (see
  // fonttext/font_repertoire.h).
  double tonePower = 1.0;
};

// The helpers below take wide vectors only where they are always inlined,
// so the calling convention for them never matters.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"

// Twice the cross term of a glyph drawn at pen phase `phase` (quarter
// pixels): its correlation at the pen's pixel (`here`) and the next (`right`)
// spread by the phase: all of the first at phase 0, half of each at a half.
// T is a float, or positions side by side, each lane computing as a float does.
template <typename T>
[[gnu::always_inline]] inline T shapeTwiceCross(int32_t phase, const T& here, const T& right) {
  if (phase == 0) return here + here;
  if (phase == kShapePhases / 2) return here + right;
  const float shift = static_cast<float>(phase) * (1.0f / kShapePhases);
  const T cross = here * (1.0f - shift) + right * shift;
  return cross + cross;
}

// One glyph's error at a pen position, (ink - cell)^2 x toneScale + self -
// twiceCross, in two parts: what differs between glyphs of one advance,
// fixed - twiceInkTone x cell - twiceCross (fixed = ink^2 x toneScale + self,
// twiceInkTone = 2 x ink x toneScale), and the cell's own toneScale x cell^2,
// the same for all of them, added to the least.
template <typename T>
[[gnu::always_inline]] inline T shapeGlyphPart(float fixed, float twiceInkTone, const T& cellInk, const T& twiceCross) {
  return fixed - twiceInkTone * cellInk - twiceCross;
}
template <typename T>
[[gnu::always_inline]] inline T shapeWithCellPart(const T& part, float toneScale, const T& cellInk) {
  return part + toneScale * cellInk * cellInk;
}
#pragma GCC diagnostic pop

// A column prefix sum (columns + 1 values) up to a pen position, the column
// it stands in taken in part.
double shapeUpTo(const std::vector<double>& prefix, int64_t units);

// A 1-D Gaussian of `sigma` px without the taps that weigh under a thousandth
// of the centre's (they move no glyph choice, but each one more widens every
// band by a row); {1} for sigma 0.
std::vector<float> shapeGaussian(double sigma);

// A band prepared for the layout: everything it reads of the picture.
struct ShapeBand {
  std::vector<float> target;  // the last few rows filled, full-contrast target ink, margins included
  std::vector<float> work;    // rows blurred across, a ring of those still read
  std::vector<float> once;    // one row blurred
  // Row r holds the band's rows above r blurred by G^T G, weighted, summed
  // (r = 0 .. height), so a vertical stroke's correlation is a difference.
  std::vector<float> columnSums;
  std::vector<double> columnInk;     // prefix sums of the band's target ink per column
  std::vector<double> columnEnergy;  // prefix sums of the picture's own part of the error per column
};

class ShapeErrorModel {
 public:
  ShapeErrorModel(const ShapeWeights& weights, int32_t lineHeight, float brightnessFactor);

  // How far the blur G^T G reaches, px: the band's margin for it.
  int32_t reach() const { return static_cast<int32_t>(kernel_.size() / 2); }
  // The full-contrast target ink of a pixel whose channels add up to `sum`.
  float fullInk(uint32_t sum) const { return fullInk_[sum]; }
  // The weighted own shape term of a drawing, shape x <g, G^T G g>.
  double ownTerm(const ShapeDrawing& drawing, const ShapeKernels& kernels) const;
  // Set once the candidates are known: the densest cell's mean ink.
  void setDensest(double densest) { densest_ = densest; }
  double densest() const { return densest_; }
  // tone / cell area of a cell one advance wide.
  double toneScale(int64_t advance) const;

  // The band's columnSums, columnInk and columnEnergy from its rows as
  // `fillRow(y, row)` writes them (lineHeight + 2 x rowMargin rows of
  // width + 2 x columnMargin, the picture's columns after the margin). Each
  // row is filled, blurred across, and once the rows below it that its blur
  // down reads are in, blurred down and summed; only the rows still read
  // are kept.
  template <typename FillRow>
  void prepareBand(int32_t width, int32_t rowMargin, int32_t columnMargin, ShapeBand& band,
                   const ShapeKernels& kernels, const FillRow& fillRow) const;

  // The tone term of a cell between two pen positions with `ink` in it.
  double toneCost(const ShapeBand& band, int64_t from, int64_t to, double ink) const;

 private:
  std::array<float, kMaxChannelSum + 1> fullInk_{};
  std::vector<float> kernel_;  // G^T G: the Gaussian of shapeSigma x sqrt 2
  int32_t lineHeight_ = 0;
  double toneWeight_ = 1.0;
  double shapeWeight_ = 0.0;
  double densest_ = 0.0;
};

template <typename FillRow>
void ShapeErrorModel::prepareBand(int32_t width, int32_t rowMargin, int32_t columnMargin, ShapeBand& band,
                                  const ShapeKernels& kernels, const FillRow& fillRow) const {
  const int32_t w = width + 2 * columnMargin;
  const int32_t h = lineHeight_ + 2 * rowMargin;
  const int32_t reach = this->reach();
  const int32_t targetRows = std::max(std::min(h, reach + 1), 1);
  const int32_t ringRows = std::max(std::min(h, 2 * reach + 1), 1);
  band.target.resize(static_cast<size_t>(w) * static_cast<size_t>(targetRows));
  band.work.resize(static_cast<size_t>(w) * static_cast<size_t>(ringRows));
  band.once.resize(static_cast<size_t>(w));
  const auto targetAt = [&](int32_t y) { return band.target.data() + static_cast<ptrdiff_t>(y % targetRows) * w; };
  const auto acrossAt = [&](int32_t y) { return band.work.data() + static_cast<ptrdiff_t>(y % ringRows) * w; };
  const double shapeEnergy = shapeWeight_ * densest_ * densest_;
  const auto shapeScale = static_cast<float>(shapeWeight_ * densest_);
  const auto columns = static_cast<size_t>(width);
  std::vector<double>& energy = band.columnEnergy;
  std::vector<double>& ink = band.columnInk;
  energy.assign(columns + 1, 0.0);
  ink.assign(columns + 1, 0.0);
  band.columnSums.resize(static_cast<size_t>(w) * static_cast<size_t>(h + 1));
  float* sums = band.columnSums.data();
  std::fill(sums, sums + w, 0.0f);
  float* blurred = band.once.data();
  std::vector<const float*> down(static_cast<size_t>(2 * reach + 1));
  int32_t filled = 0;
  for (int32_t y = 0; y < h; ++y) {
    for (; filled < std::min(h, y + reach + 1); ++filled) {
      fillRow(filled, targetAt(filled));
      kernels.blurAcross(targetAt(filled), w, kernel_.data(), reach, acrossAt(filled));
    }
    for (int32_t k = -reach; k <= reach; ++k) {
      down[static_cast<size_t>(k + reach)] = y + k >= 0 && y + k < h ? acrossAt(y + k) : nullptr;
    }
    kernels.blurDown(down.data(), w, kernel_.data(), reach, blurred);
    // The picture's own part of the error and its ink, column by column
    // down the line's rows (not the margins: they are white).
    if (y >= rowMargin && y < rowMargin + lineHeight_) {
      const float* target = targetAt(y) + columnMargin;
      const float* inside = blurred + columnMargin;
      for (size_t x = 0; x < columns; ++x) {
        energy[x + 1] += static_cast<double>(target[x]) * (shapeEnergy * static_cast<double>(inside[x]));
        ink[x + 1] += target[x];
      }
    }
    const float* above = sums + static_cast<ptrdiff_t>(y) * w;
    float* out = sums + static_cast<ptrdiff_t>(y + 1) * w;
    for (int32_t x = 0; x < w; ++x) out[x] = above[x] + shapeScale * blurred[x];
  }
  for (size_t x = 0; x < columns; ++x) {
    energy[x + 1] += energy[x];
    ink[x + 1] += ink[x];
  }
}

}  // namespace textoril
