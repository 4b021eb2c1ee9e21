#include "engine/shape_layout.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <numeric>
#include <type_traits>

#include "engine/ink_ramp.h"

// Wide vectors live only inside the functions here (the helpers taking them
// are always inlined), so the calling convention for them never matters.
#pragma GCC diagnostic ignored "-Wpsabi"

// The plain loops below compute each element as its own float (no fused
// multiply-adds, see CMakeLists.txt), so a copy built for wider vectors gives
// the same bits; GCC picks the copy for the processor at start-up.
#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__) && defined(__ELF__) && \
    !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
#define TEXTORIL_WIDE_VECTORS __attribute__((target_clones("avx512f", "avx2", "default")))
#else
#define TEXTORIL_WIDE_VECTORS
#endif

namespace textoril {
namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();

// Twice the cross term of a glyph drawn at pen phase `phase` (quarter
// pixels): its correlation at the pen's pixel (`here`) and the next (`right`)
// spread by the phase: all of the first at phase 0, half of each at a half.
// T is a float, or positions side by side, each lane computing as a float does.
template <typename T>
[[gnu::always_inline]] inline T twiceCross(int32_t phase, T here, T right) {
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
// the same for all of them, added to the least. The same operations in the
// layout and in layoutError, so the two agree bit for bit.
template <typename T>
[[gnu::always_inline]] inline T glyphPart(float fixed, float twiceInkTone, T cellInk, T twiceCross) {
  return fixed - twiceInkTone * cellInk - twiceCross;
}
template <typename T>
[[gnu::always_inline]] inline T withCellPart(T part, float toneScale, T cellInk) {
  return part + toneScale * cellInk * cellInk;
}

// Sixteen pen positions side by side.
constexpr int32_t kLanes = 16;
using Floats = float __attribute__((vector_size(kLanes * sizeof(float))));
using Ints = int32_t __attribute__((vector_size(kLanes * sizeof(int32_t))));

// Two vectors of positions side by side, their values alternating: a's and
// b's first, then their second... (lo the first half, hi the second), or
// alternating pairs of them.
template <typename V>
[[gnu::always_inline]] inline void interleave(V a, V b, V& lo, V& hi) {
  lo = __builtin_shufflevector(a, b, 0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21, 6, 22, 7, 23);
  hi = __builtin_shufflevector(a, b, 8, 24, 9, 25, 10, 26, 11, 27, 12, 28, 13, 29, 14, 30, 15, 31);
}
template <typename V>
[[gnu::always_inline]] inline void interleavePairs(V a, V b, V& lo, V& hi) {
  lo = __builtin_shufflevector(a, b, 0, 1, 16, 17, 2, 3, 18, 19, 4, 5, 20, 21, 6, 7, 22, 23);
  hi = __builtin_shufflevector(a, b, 8, 9, 24, 25, 10, 11, 26, 27, 12, 13, 28, 29, 14, 15, 30, 31);
}

// Sixteen positions' values at the phases drawn at (every kStep-th), stored
// in state order: position by position, its phases in turn.
template <int32_t kStep, typename V, typename T>
[[gnu::always_inline]] inline void storeStates(const V (&values)[kShapePhases], T* out) {
  static_assert(kStep == 1 || kStep == 2, "states are quarter or half pixels");
  if constexpr (kStep == 2) {
    V lo, hi;
    interleave(values[0], values[2], lo, hi);
    std::memcpy(out, &lo, sizeof lo);
    std::memcpy(out + kLanes, &hi, sizeof hi);
  } else {
    V evenLo, evenHi, oddLo, oddHi, v[4];
    interleave(values[0], values[1], evenLo, evenHi);
    interleave(values[2], values[3], oddLo, oddHi);
    interleavePairs(evenLo, oddLo, v[0], v[1]);
    interleavePairs(evenHi, oddHi, v[2], v[3]);
    std::memcpy(out, v, sizeof v);
  }
}

// A column prefix sum up to a pen position, the column it stands in taken in part.
double upTo(const std::vector<double>& columnInk, int64_t units) {
  const int64_t columns = static_cast<int64_t>(columnInk.size()) - 1;
  if (units <= 0) return 0.0;
  const int64_t whole = units / kAdvanceUnitsPerPixel;
  if (whole >= columns) return columnInk.back();
  const double part = static_cast<double>(units % kAdvanceUnitsPerPixel) * (1.0 / kAdvanceUnitsPerPixel);
  const double left = columnInk[static_cast<size_t>(whole)];
  return left + part * (columnInk[static_cast<size_t>(whole) + 1] - left);
}

// A Gaussian without the taps that weigh under a thousandth of the centre's
// (they move no glyph choice, but each one more widens every band by a row).
std::vector<float> gaussianKernel(double sigma) {
  if (!(sigma > 0.0)) return {1.0f};
  const double thousandth = std::sqrt(2.0 * std::log(1000.0));
  const int32_t reach = std::max<int32_t>(1, static_cast<int32_t>(std::floor(thousandth * sigma)));
  std::vector<float> kernel(static_cast<size_t>(2 * reach + 1));
  double sum = 0.0;
  for (int32_t i = -reach; i <= reach; ++i) sum += std::exp(-0.5 * i * i / (sigma * sigma));
  for (int32_t i = -reach; i <= reach; ++i) {
    kernel[static_cast<size_t>(i + reach)] = static_cast<float>(std::exp(-0.5 * i * i / (sigma * sigma)) / sum);
  }
  return kernel;
}

// A separable blur, zero outside the plane. Each value is its taps added in
// order (the first one alone, as every tap is a weight times a value of 0 or
// more), in one pass where all of them lie inside.
//
// One row of w values blurred across into `dst`.
TEXTORIL_WIDE_VECTORS void blurAcross(const float* row, int32_t w, const std::vector<float>& kernel, float* dst) {
  const int32_t reach = static_cast<int32_t>(kernel.size() / 2);
  const float* weight = kernel.data() + reach;  // weight[k] for k in -reach..reach
  const auto across = [&](int32_t x) {
    float sum = 0.0f;
    bool first = true;
    for (int32_t k = -reach; k <= reach; ++k) {
      if (x + k < 0 || x + k >= w) continue;
      sum = first ? weight[k] * row[x + k] : sum + weight[k] * row[x + k];
      first = false;
    }
    return sum;
  };
  const int32_t inner = std::max(reach, std::min(w - reach, w));
  for (int32_t x = 0; x < std::min(reach, w); ++x) dst[x] = across(x);
  // Inside, tap by tap over the whole stretch of the row.
  for (int32_t x = reach; x < inner; ++x) dst[x] = weight[-reach] * row[x - reach];
  for (int32_t k = -reach + 1; k <= reach; ++k) {
    for (int32_t x = reach; x < inner; ++x) dst[x] += weight[k] * row[x + k];
  }
  for (int32_t x = std::max(inner, std::min(reach, w)); x < w; ++x) dst[x] = across(x);
}

// Row y of a plane h rows high blurred down from its rows blurred across,
// `acrossRow(r)` giving row r of them.
template <typename AcrossRow>
TEXTORIL_WIDE_VECTORS void blurDown(int32_t y, int32_t w, int32_t h, const std::vector<float>& kernel,
                                    const AcrossRow& acrossRow, float* dst) {
  const int32_t reach = static_cast<int32_t>(kernel.size() / 2);
  const float* weight = kernel.data() + reach;
  bool first = true;
  for (int32_t k = -reach; k <= reach; ++k) {
    const int32_t source = y + k;
    if (source < 0 || source >= h) continue;
    const float* row = acrossRow(source);
    if (first) {
      for (int32_t x = 0; x < w; ++x) dst[x] = weight[k] * row[x];
    } else {
      for (int32_t x = 0; x < w; ++x) dst[x] += weight[k] * row[x];
    }
    first = false;
  }
  if (first) std::fill(dst, dst + w, 0.0f);
}

// The rows blurred across that rows down still read: a ring of 2 x reach + 1.
int32_t acrossRingRows(const std::vector<float>& kernel, int32_t h) {
  return std::max(std::min(h, 2 * static_cast<int32_t>(kernel.size() / 2) + 1), 1);
}

// A w x h plane blurred; `work` is scratch.
void blur(const float* in, int32_t w, int32_t h, const std::vector<float>& kernel, float* out,
          std::vector<float>& work) {
  const int32_t reach = static_cast<int32_t>(kernel.size() / 2);
  const int32_t ringRows = acrossRingRows(kernel, h);
  work.resize(static_cast<size_t>(w) * static_cast<size_t>(ringRows));
  const auto acrossRow = [&](int32_t y) { return work.data() + static_cast<ptrdiff_t>(y % ringRows) * w; };
  int32_t acrossDone = 0;  // rows blurred across so far
  for (int32_t y = 0; y < h; ++y) {
    for (; acrossDone < std::min(h, y + reach + 1); ++acrossDone) {
      blurAcross(in + static_cast<ptrdiff_t>(acrossDone) * w, w, kernel, acrossRow(acrossDone));
    }
    blurDown(y, w, h, kernel, acrossRow, out + static_cast<ptrdiff_t>(y) * w);
  }
}

// out = (1 - B)^T (1 - B) in = in - 2 B in + B B in, B the detail blur (B B
// being the blur of sigma x sqrt 2, up to the kernels' cut-off).
void detailFilter(const float* in, int32_t w, int32_t h, const std::vector<float>& blurKernel,
                  const std::vector<float>& blur2Kernel, float* out, std::vector<float>& once,
                  std::vector<float>& work) {
  const size_t n = static_cast<size_t>(w) * static_cast<size_t>(h);
  once.resize(n);
  blur(in, w, h, blurKernel, once.data(), work);
  blur(in, w, h, blur2Kernel, out, work);
  for (size_t i = 0; i < n; ++i) out[i] = in[i] - 2.0f * once[i] + out[i];
}

}  // namespace

PictureSize shapeBlockSize(PictureSize cells, const ShapeGlyphSet& glyphs) {
  auto side = [](int64_t value) {
    return static_cast<int32_t>(std::clamp<int64_t>(value, 1, kMaxWorkImageSide));
  };
  const int64_t widthUnits = int64_t{cells.width} * std::max<int32_t>(glyphs.cellAdvance, 0);
  return PictureSize{side((widthUnits + kAdvanceUnitsPerPixel - 1) / kAdvanceUnitsPerPixel),
                     side(int64_t{cells.height} * std::max<int32_t>(glyphs.lineHeight, 0))};
}

ShapeLayout::ShapeLayout(const ShapeGlyphSet& glyphs, const ConversionSettings& settings)
    : lineHeight_(std::max<int32_t>(glyphs.lineHeight, 0)),
      toneWeight_(glyphs.weights.tone),
      detailWeight_(glyphs.weights.detail),
      detailSelf_(glyphs.weights.detailSelf),
      shapeWeight_(glyphs.weights.shape),
      blankCode_(blankCharacter(settings.blankChoice)),
      trim_(settings.trim) {
  drawsNothing_ = !charsetDrawsCharacters(settings.charsetChoice) || lineHeight_ <= 0;
  blurKernel_ = gaussianKernel(glyphs.weights.detailSigma);
  blur2Kernel_ = gaussianKernel(glyphs.weights.detailSigma * std::sqrt(2.0));
  shapeKernel_ = gaussianKernel(glyphs.weights.shapeSigma * std::sqrt(2.0));
  const int32_t reach = static_cast<int32_t>(
      std::max(detailWeight_ != 0.0 ? blur2Kernel_.size() : 1, shapeWeight_ != 0.0 ? shapeKernel_.size() : 1) / 2);

  // A candidate must move the pen by at least a quarter pixel (so that each
  // step reaches a later state) and may only be the blank when blank.
  const auto usable = [](const ShapeCandidate& source) {
    return source.advance >= kShapeQuarter && source.code >= 0 && source.code <= 255;
  };
  // Advances off the quarter-pixel lattice make the layout keep one path per
  // state anyway; then one state per half pixel (the pen's quarter is the
  // kept path's) halves the work. Whole pixels would halve it again but cost
  // the coarse tones (bench/quality). Each step must still reach a later state.
  const bool quarterAligned = std::all_of(glyphs.candidates.begin(), glyphs.candidates.end(), [&](const ShapeCandidate& c) {
    return !usable(c) || c.advance % kShapeQuarter == 0;
  });
  const bool halfSteps = std::all_of(glyphs.candidates.begin(), glyphs.candidates.end(), [&](const ShapeCandidate& c) {
    return !usable(c) || c.advance >= 2 * kShapeQuarter;
  });
  stateShift_ = !quarterAligned && halfSteps ? 1 : 0;

  // How far drawings reach past the pen and its cell across, and past the line box down and up.
  int32_t overhang = 0;
  int32_t rowOverhang = 0;
  std::vector<float> canvas, filtered, once, work;
  for (const ShapeCandidate& source : glyphs.candidates) {
    if (!usable(source)) continue;
    Candidate candidate;
    candidate.code = source.code;
    candidate.advance = source.advance;
    candidate.source = &source;
    for (int32_t phase = 0; phase < kShapePhases; ++phase) {
      const ShapeDrawing& drawing = source.drawings[static_cast<size_t>(phase)];
      if (drawing.width <= 0 || drawing.height <= 0 ||
          drawing.coverage.size() < static_cast<size_t>(drawing.width) * static_cast<size_t>(drawing.height)) {
        continue;
      }
      overhang = std::max({overhang, -drawing.left, drawing.left + drawing.width});
      rowOverhang = std::max({rowOverhang, -drawing.row, drawing.row + drawing.height - lineHeight_});
      // Glyphs are only drawn at the phases of the states' lattice.
      if (phase % (1 << stateShift_) != 0) continue;
      // Its own detail term, on a canvas that leaves room for the filter.
      const int32_t w = drawing.width + 2 * reach;
      const int32_t h = drawing.height + 2 * reach;
      canvas.assign(static_cast<size_t>(w) * static_cast<size_t>(h), 0.0f);
      double ink = 0.0;
      for (int32_t y = 0; y < drawing.height; ++y) {
        for (int32_t x = 0; x < drawing.width; ++x) {
          const float c = drawing.coverage[static_cast<size_t>(y) * static_cast<size_t>(drawing.width) +
                                           static_cast<size_t>(x)];
          canvas[static_cast<size_t>(y + reach) * static_cast<size_t>(w) + static_cast<size_t>(x + reach)] = c;
          ink += c;
        }
      }
      if (phase == 0) candidate.ink = ink;
      filtered.resize(canvas.size());
      double detail = 0.0;
      if (detailWeight_ != 0.0) {
        detailFilter(canvas.data(), w, h, blurKernel_, blur2Kernel_, filtered.data(), once, work);
        for (size_t i = 0; i < canvas.size(); ++i) detail += static_cast<double>(canvas[i]) * filtered[i];
      }
      double shape = 0.0;
      if (shapeWeight_ != 0.0) {
        blur(canvas.data(), w, h, shapeKernel_, filtered.data(), work);
        for (size_t i = 0; i < canvas.size(); ++i) shape += static_cast<double>(canvas[i]) * filtered[i];
      }
      candidate.self[static_cast<size_t>(phase)] = detailWeight_ * detailSelf_ * detail + shapeWeight_ * shape;
    }
    widest_ = std::max<int64_t>(widest_, candidate.advance);
    if (lineHeight_ > 0) {
      const double area = static_cast<double>(candidate.advance) / kAdvanceUnitsPerPixel * lineHeight_;
      densest_ = std::max(densest_, candidate.ink / area);
    }
    candidates_.push_back(candidate);
  }
  if (candidates_.empty()) drawsNothing_ = true;

  // Slots: runs of one advance, by increasing advance.
  std::vector<int32_t> order(candidates_.size());
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(), [this](int32_t a, int32_t b) {
    return candidates_[static_cast<size_t>(a)].advance < candidates_[static_cast<size_t>(b)].advance;
  });
  for (size_t k = 0; k < order.size(); ++k) {
    const Candidate& candidate = candidates_[static_cast<size_t>(order[k])];
    if (runs_.empty() || runs_.back().advance != candidate.advance) {
      runs_.push_back(Run{candidate.advance, static_cast<int32_t>(slotCandidate_.size()), 0});
    }
    slotCandidate_.push_back(order[k]);
    const double toneScale =
        toneWeight_ / (static_cast<double>(candidate.advance) / kAdvanceUnitsPerPixel * std::max(lineHeight_, 1));
    slotTwiceInkTone_.push_back(static_cast<float>(2.0 * candidate.ink * toneScale));
    for (size_t phase = 0; phase < kShapePhases; ++phase) {
      slotFixed_[phase].push_back(static_cast<float>(candidate.ink * candidate.ink * toneScale + candidate.self[phase]));
    }
    runs_.back().toneScale = static_cast<float>(toneScale);
    runs_.back().end = static_cast<int32_t>(slotCandidate_.size());
  }
  // The ways into a state, when every glyph steps far enough for states
  // side by side to come only from states before them.
  const int64_t stateUnits = int64_t{1} << stateBits();
  int64_t fewest = std::numeric_limits<int64_t>::max();
  int64_t most = 0;
  for (const Run& run : runs_) {
    fewest = std::min(fewest, run.advance / stateUnits);
    most = std::max(most, (run.advance + stateUnits - 1) / stateUnits);
  }
  const int64_t keep = most / statesPerPixel() + 4;
  if (!runs_.empty() && fewest >= kPullLanes && keep <= kStretch / 2) {
    keptPositions_ = static_cast<int32_t>(keep);
    for (size_t r = 0; r < runs_.size(); ++r) {
      const int64_t advance = runs_[r].advance;
      const auto distance = static_cast<int32_t>(advance / stateUnits);
      const bool offLattice = advance % stateUnits != 0;
      waysIn_.push_back(WayIn{distance, static_cast<int32_t>(r), advance, offLattice});
      if (offLattice) waysIn_.push_back(WayIn{distance + 1, static_cast<int32_t>(r), advance, true});
    }
    std::sort(waysIn_.begin(), waysIn_.end(), [](const WayIn& a, const WayIn& b) {
      return a.distance != b.distance ? a.distance > b.distance : a.run < b.run;
    });
  }
  rowMargin_ = rowOverhang + reach;
  columnMargin_ = overhang + reach + static_cast<int32_t>(widest_ / kAdvanceUnitsPerPixel) + 2;
  slotStrokes_.resize(slotCandidate_.size());
  for (size_t slot = 0; slot < slotCandidate_.size(); ++slot) {
    const ShapeDrawing& drawing = candidates_[static_cast<size_t>(slotCandidate_[slot])].source->drawings[0];
    if (drawing.width <= 0 || drawing.height <= 0 ||
        drawing.coverage.size() < static_cast<size_t>(drawing.width) * static_cast<size_t>(drawing.height)) {
      continue;
    }
    for (int32_t c = 0; c < drawing.width; ++c) {
      for (int32_t y = 0; y < drawing.height;) {
        const float value = drawing.coverage[static_cast<size_t>(y) * static_cast<size_t>(drawing.width) + static_cast<size_t>(c)];
        int32_t end = y + 1;
        while (end < drawing.height &&
               drawing.coverage[static_cast<size_t>(end) * static_cast<size_t>(drawing.width) + static_cast<size_t>(c)] == value) {
          ++end;
        }
        if (value != 0.0f) {
          slotStrokes_[slot].push_back(
              Stroke{drawing.left + c, drawing.row + y + rowMargin_, drawing.row + end + rowMargin_, value});
        }
        y = end;
      }
    }
  }
  // Strokes of one [top, bottom) share their difference of sums.
  int32_t strokeRight = 0;
  bool anyStroke = false;
  for (const auto& strokes : slotStrokes_) {
    for (const Stroke& stroke : strokes) {
      strokeLeft_ = anyStroke ? std::min(strokeLeft_, stroke.column) : stroke.column;
      strokeRight = anyStroke ? std::max(strokeRight, stroke.column) : stroke.column;
      anyStroke = true;
      strokeRows_.emplace_back(stroke.top, stroke.bottom);
    }
  }
  std::sort(strokeRows_.begin(), strokeRows_.end());
  strokeRows_.erase(std::unique(strokeRows_.begin(), strokeRows_.end()), strokeRows_.end());
  strokePitch_ = kStretch + strokeRight - strokeLeft_;
  for (auto& strokes : slotStrokes_) {
    for (Stroke& stroke : strokes) {
      const auto row = std::lower_bound(strokeRows_.begin(), strokeRows_.end(), std::make_pair(stroke.top, stroke.bottom));
      stroke.offset = static_cast<int32_t>(row - strokeRows_.begin()) * strokePitch_ + stroke.column - strokeLeft_;
    }
  }

  for (int32_t sum = 0; sum <= kMaxChannelSum; ++sum) {
    const int32_t value = brightnessValue(sum, settings.brightnessFactor);
    fullInk_[static_cast<size_t>(sum)] =
        static_cast<float>(1.0 - static_cast<double>(inkRampTone(value)) / static_cast<double>(kInkRampToneScale));
  }
}

std::pair<int32_t, int32_t> ShapeLayout::bandRows(int32_t line, int32_t height) const {
  const int32_t top = line * lineHeight_ - rowMargin_;
  return {std::clamp(top, 0, height), std::clamp(top + lineHeight_ + 2 * rowMargin_, 0, height)};
}

// Row y of the band's target ink (margins included) from the block's rows,
// `sumAt(row, x)` giving the channel sum of a pixel; rows outside the block
// are white.
template <typename SumAt>
void ShapeLayout::fillRow(int32_t width, int32_t height, int32_t line, int32_t y, const SumAt& sumAt,
                          float* band) const {
  const int32_t w = width + 2 * columnMargin_;
  const int32_t row = line * lineHeight_ - rowMargin_ + y;
  if (row < 0 || row >= height) {  // the page around the block is white
    std::fill(band, band + w, 0.0f);
    return;
  }
  const int32_t first = bandRows(line, height).first;
  std::fill(band, band + columnMargin_, 0.0f);
  float* out = band + columnMargin_;
  for (int32_t x = 0; x < width; ++x) out[x] = fullInk_[sumAt(row - first, x)];
  std::fill(out + width, band + w, 0.0f);
}

// Row y of a band whose target ink is given (lineHeight rows x width), white around it.
void ShapeLayout::targetRow(const std::vector<float>& targetInk, int32_t width, int32_t y, float* band) const {
  const int32_t w = width + 2 * columnMargin_;
  std::fill(band, band + w, 0.0f);
  if (y < rowMargin_ || y >= rowMargin_ + lineHeight_) return;
  for (int32_t x = 0; x < width; ++x) {
    const size_t at = static_cast<size_t>(y - rowMargin_) * static_cast<size_t>(width) + static_cast<size_t>(x);
    band[columnMargin_ + x] = at < targetInk.size() ? targetInk[at] : 0.0f;
  }
}

template <typename FillRow>
void ShapeLayout::prepareBand(int32_t width, Scratch& scratch, const FillRow& fillRow) const {
  const int32_t w = width + 2 * columnMargin_;
  const int32_t h = lineHeight_ + 2 * rowMargin_;
  if (detailWeight_ != 0.0 || shapeWeight_ == 0.0) {
    scratch.target.resize(static_cast<size_t>(w) * static_cast<size_t>(h));
    for (int32_t y = 0; y < h; ++y) fillRow(y, scratch.target.data() + static_cast<ptrdiff_t>(y) * w);
    filterBand(width, scratch);
    return;
  }
  // The shape term alone: each row of the band filled, blurred across, and
  // once the rows below it that its blur down reads are in, blurred down
  // and summed into the columns' sums, the prefix sums of the picture's own
  // error and of its ink: the same sums in the same order as over the whole
  // band, but only the rows still read are kept.
  const int32_t reach = static_cast<int32_t>(shapeKernel_.size() / 2);
  const int32_t targetRows = std::max(std::min(h, reach + 1), 1);
  const int32_t ringRows = acrossRingRows(shapeKernel_, h);
  scratch.target.resize(static_cast<size_t>(w) * static_cast<size_t>(targetRows));
  scratch.work.resize(static_cast<size_t>(w) * static_cast<size_t>(ringRows));
  scratch.once.resize(static_cast<size_t>(w));
  const auto targetAt = [&](int32_t y) { return scratch.target.data() + static_cast<ptrdiff_t>(y % targetRows) * w; };
  const auto acrossRow = [&](int32_t y) { return scratch.work.data() + static_cast<ptrdiff_t>(y % ringRows) * w; };
  const double shapeEnergy = shapeWeight_ * densest_ * densest_;
  const auto shapeScale = static_cast<float>(shapeWeight_ * densest_);
  const auto columns = static_cast<size_t>(width);
  std::vector<double>& energy = scratch.columnEnergy;
  std::vector<double>& ink = scratch.columnInk;
  energy.assign(columns + 1, 0.0);
  ink.assign(columns + 1, 0.0);
  scratch.columnSums.resize(static_cast<size_t>(w) * static_cast<size_t>(h + 1));
  float* sums = scratch.columnSums.data();
  std::fill(sums, sums + w, 0.0f);
  float* blurred = scratch.once.data();
  int32_t filled = 0;
  for (int32_t y = 0; y < h; ++y) {
    for (; filled < std::min(h, y + reach + 1); ++filled) {
      fillRow(filled, targetAt(filled));
      blurAcross(targetAt(filled), w, shapeKernel_, acrossRow(filled));
    }
    blurDown(y, w, h, shapeKernel_, acrossRow, blurred);
    if (y >= rowMargin_ && y < rowMargin_ + lineHeight_) {
      const float* target = targetAt(y) + columnMargin_;
      const float* inside = blurred + columnMargin_;
      for (size_t x = 0; x < columns; ++x) {
        const double own = 0.0 + shapeEnergy * static_cast<double>(inside[x]);
        energy[x + 1] += static_cast<double>(target[x]) * own;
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

void ShapeLayout::filterBand(int32_t width, Scratch& scratch) const {
  const int32_t w = width + 2 * columnMargin_;
  const int32_t h = lineHeight_ + 2 * rowMargin_;
  const bool detail = detailWeight_ != 0.0;
  const bool shape = shapeWeight_ != 0.0;
  if (detail) scratch.filtered.resize(scratch.target.size());
  std::vector<float>& once = scratch.once;
  // The band's side of every cross term, weighted: <drawing, filtered band>
  // is all of it. The detail part first, the shape part added at the end.
  if (detail) {
    detailFilter(scratch.target.data(), w, h, blurKernel_, blur2Kernel_, scratch.filtered.data(), once,
                 scratch.work);
    const auto weight = static_cast<float>(detailWeight_);
    for (float& v : scratch.filtered) v *= weight;
  }
  if (shape) {
    once.resize(scratch.target.size());
    blur(scratch.target.data(), w, h, shapeKernel_, once.data(), scratch.work);
  }
  // The picture's own part of the error in each column of the line (what is
  // left when nothing is drawn there), as prefix sums: counted into every
  // cell, so a path's error is what its glyphs leave over, and paths that
  // have come different distances into one state compare fairly. The band's
  // own ink per column likewise, for the cells' tone. Each column is summed
  // down the line's rows in order, a row at a time, neighbouring columns side
  // by side.
  const double shapeEnergy = shapeWeight_ * densest_ * densest_;
  const auto columns = static_cast<size_t>(width);
  std::vector<double>& energy = scratch.columnEnergy;
  std::vector<double>& ink = scratch.columnInk;
  energy.assign(columns + 1, 0.0);
  ink.assign(columns + 1, 0.0);
  for (int32_t y = 0; y < lineHeight_; ++y) {
    const size_t row = static_cast<size_t>(y + rowMargin_) * static_cast<size_t>(w) + static_cast<size_t>(columnMargin_);
    const float* target = scratch.target.data() + row;
    const float* detailed = detail ? scratch.filtered.data() + row : nullptr;
    const float* blurred = shape ? once.data() + row : nullptr;
    for (size_t x = 0; x < columns; ++x) {
      const double own = (detail ? static_cast<double>(detailed[x]) : 0.0) +
                         (shape ? shapeEnergy * static_cast<double>(blurred[x]) : 0.0);
      energy[x + 1] += static_cast<double>(target[x]) * own;
      ink[x + 1] += target[x];
    }
  }
  for (size_t x = 0; x < columns; ++x) {
    energy[x + 1] += energy[x];
    ink[x + 1] += ink[x];
  }
  // The filtered band is the detail part plus the shape part, and all that is
  // read of it are its column sums: columnSums row r holds its rows above r
  // summed (r = 0..h), so that a vertical stroke's sum is the difference of two.
  const auto shapeScale = static_cast<float>(shapeWeight_ * densest_);
  scratch.columnSums.resize(static_cast<size_t>(w) * static_cast<size_t>(h + 1));
  float* sums = scratch.columnSums.data();
  std::fill(sums, sums + w, 0.0f);
  for (int32_t y = 0; y < h; ++y) {
    const size_t row = static_cast<size_t>(y) * static_cast<size_t>(w);
    const float* above = sums + row;
    float* out = sums + row + static_cast<size_t>(w);
    const float* detailed = detail ? scratch.filtered.data() + row : nullptr;
    const float* blurred = shape ? once.data() + row : nullptr;
    if (detail && shape) {
      for (int32_t x = 0; x < w; ++x) out[x] = above[x] + (detailed[x] + shapeScale * blurred[x]);
    } else if (shape) {
      for (int32_t x = 0; x < w; ++x) out[x] = above[x] + shapeScale * blurred[x];
    } else if (detail) {
      for (int32_t x = 0; x < w; ++x) out[x] = above[x] + detailed[x];
    } else {
      std::copy(above, above + w, out);
    }
  }
}

// stretch[slot x kStretchPitch + t] = <the slot's phase-0 drawing, filtered
// band> with the pen's whole pixel at x0 + t, for t < n (n <= kStretch):
// each vertical stroke of the drawing is its coverage x the difference of
// two column sums. The sums of one position add the strokes in the same
// order however the positions are grouped, so any stretch gives the same bits.
TEXTORIL_WIDE_VECTORS void ShapeLayout::correlateStretch(int32_t width, int32_t x0, int32_t n,
                                                         Scratch& scratch) const {
  const int32_t w = width + 2 * columnMargin_;
  const float* sums = scratch.columnSums.data();
  const size_t slots = slotCandidate_.size();
  scratch.stretch.resize(slots * static_cast<size_t>(kStretchPitch));
  scratch.differences.resize(strokeRows_.size() * static_cast<size_t>(strokePitch_));
  float* differences = scratch.differences.data();
  // The differences of sums each distinct stroke needs, then each slot
  // summed sixteen positions at a time over its strokes.
  constexpr int32_t kWide = 16;
  using WideFloats = float __attribute__((vector_size(kWide * sizeof(float))));
  const int32_t wholeChunks = n - n % kWide;
  const int32_t needed = n + strokePitch_ - kStretch;
  for (size_t r = 0; r < strokeRows_.size(); ++r) {
    const ptrdiff_t at = columnMargin_ + x0 + strokeLeft_;
    const float* top = sums + static_cast<ptrdiff_t>(strokeRows_[r].first) * w + at;
    const float* bottom = sums + static_cast<ptrdiff_t>(strokeRows_[r].second) * w + at;
    float* out = differences + r * static_cast<size_t>(strokePitch_);
    for (int32_t j = 0; j < needed; ++j) out[j] = bottom[j] - top[j];
  }
  for (size_t slot = 0; slot < slots; ++slot) {
    float* row = scratch.stretch.data() + slot * static_cast<size_t>(kStretchPitch);
    const std::vector<Stroke>& strokes = slotStrokes_[slot];
    // Four chunks side by side, so that the sums do not wait on each other.
    int32_t t = 0;
    for (; t + 4 * kWide <= n; t += 4 * kWide) {
      WideFloats sum[4] = {};
      for (const Stroke& stroke : strokes) {
        const float* difference = differences + stroke.offset + t;
        for (int32_t k = 0; k < 4; ++k) {
          WideFloats part;
          std::memcpy(&part, difference + k * kWide, sizeof part);
          sum[k] += stroke.coverage * part;
        }
      }
      std::memcpy(row + t, sum, sizeof sum);
    }
    for (; t < wholeChunks; t += kWide) {
      WideFloats sum = {};
      for (const Stroke& stroke : strokes) {
        WideFloats part;
        std::memcpy(&part, differences + stroke.offset + t, sizeof part);
        sum += stroke.coverage * part;
      }
      std::memcpy(row + t, &sum, sizeof sum);
    }
    for (t = wholeChunks; t < n; ++t) {  // the same sums, one position at a time
      float sum = 0.0f;
      for (const Stroke& stroke : strokes) sum += stroke.coverage * differences[stroke.offset + t];
      row[t] = sum;
    }
  }
}

// For pen positions x0 + t (t < m) at each phase, every run's least glyph
// error there (and the lowest slot that has it) and the picture's own error
// in its cells: the tables the dynamic program reads, one stretch at a time.
// Each cell is measured from the quarter pixel its glyph is drawn at.
TEXTORIL_WIDE_VECTORS void ShapeLayout::leastErrors(int32_t x0, int32_t m, int32_t kept, Scratch& scratch) const {
  const std::vector<double>& columnInk = scratch.columnInk;
  const std::vector<double>& columnEnergy = scratch.columnEnergy;
  const auto columns = static_cast<int64_t>(columnInk.size()) - 1;
  const size_t rowStates = windowStates(kept);
  const size_t tables = runs_.size() * rowStates;
  scratch.least.resize(tables);
  scratch.leastSlot.resize(tables);
  scratch.cellEnergy.resize(tables);
  const int32_t statesPerPixel = this->statesPerPixel();
  // The sums up to the cells' starts reach a run of whole-pixel advances
  // further right, where they are its cells' ends too.
  constexpr int32_t kReuse = 32;
  double inkAt[kShapePhases][kStretch + kReuse];
  double energyAt[kShapePhases][kStretch + kReuse];
  double inkEnd[kStretch];
  double energyEnd[kStretch];
  float cell[kShapePhases][kStretch] = {};
  // upTo of a prefix sum at units0 + t whole pixels, t < n: one column and
  // part for them all (the same values as from units0 + k pixels on).
  const auto prefixAt = [&](int64_t units0, const std::vector<double>& sums, int32_t n, double* out) {
    if (units0 <= 0 && n > 0) {
      out[0] = 0.0;
    }
    const int64_t whole0 = units0 / kAdvanceUnitsPerPixel;
    const double part = static_cast<double>(units0 % kAdvanceUnitsPerPixel) * (1.0 / kAdvanceUnitsPerPixel);
    const int32_t inside = static_cast<int32_t>(std::clamp<int64_t>(columns - whole0, 0, n));
    const double* left = sums.data() + whole0;
    for (int32_t t = units0 <= 0 ? 1 : 0; t < inside; ++t) out[t] = left[t] + part * (left[t + 1] - left[t]);
    for (int32_t t = std::max(inside, units0 <= 0 ? 1 : 0); t < n; ++t) out[t] = sums.back();
  };
  const auto drawnAt = [x0](int32_t phase) {
    return int64_t{x0} * kAdvanceUnitsPerPixel + int64_t{phase} * kShapeQuarter;
  };
  const int32_t phaseStep = 1 << stateShift_;  // the phases pens are drawn at
  for (int32_t phase = 0; phase < kShapePhases; phase += phaseStep) {
    prefixAt(drawnAt(phase), columnInk, m + kReuse, inkAt[phase]);
    prefixAt(drawnAt(phase), columnEnergy, m + kReuse, energyAt[phase]);
  }
  const float* stretch = scratch.stretch.data();
  for (size_t r = 0; r < runs_.size(); ++r) {
    const Run& run = runs_[r];
    // This run's row of the tables, from the stretch's first position.
    const size_t table = r * rowStates + static_cast<size_t>(kept * statesPerPixel);
    const int64_t wholeAdvance = run.advance / kAdvanceUnitsPerPixel;
    const bool reused = run.advance % kAdvanceUnitsPerPixel == 0 && wholeAdvance <= kReuse;
    for (int32_t phase = 0; phase < kShapePhases; phase += phaseStep) {
      const double* inkTo = inkEnd;
      const double* energyTo = energyEnd;
      if (reused) {
        inkTo = inkAt[phase] + wholeAdvance;
        energyTo = energyAt[phase] + wholeAdvance;
      } else {
        prefixAt(drawnAt(phase) + run.advance, columnInk, m, inkEnd);
        prefixAt(drawnAt(phase) + run.advance, columnEnergy, m, energyEnd);
      }
      double* energy = scratch.cellEnergy.data() + table + static_cast<size_t>(phase >> stateShift_);
      for (int32_t t = 0; t < m; ++t) {
        cell[phase][t] = static_cast<float>(densest_ * (inkTo[t] - inkAt[phase][t]));
        energy[static_cast<ptrdiff_t>(t) * statesPerPixel] = energyTo[t] - energyAt[phase][t];
      }
    }
    // Sixteen positions at a time (the stretch's arrays have room for the
    // last sixteen), slot by slot, each slot's correlations read once for
    // the phases drawn at; the first of equal errors is kept: the lowest slot.
    // The phases are known when compiled, so their least errors stay in
    // registers, and several chunks go side by side so that each slot's
    // comparisons need not wait on the last slot's.
    const auto chunks = [&](auto phaseStepConstant) __attribute__((always_inline)) {
      constexpr int32_t kStep = decltype(phaseStepConstant)::value;
      constexpr int32_t kGroup = kStep == 1 ? 2 : 4;
      static_assert(kStretch % (kGroup * kLanes) == 0);
      for (int32_t t0 = 0; t0 < m; t0 += kGroup * kLanes) {
        Floats cells[kGroup][kShapePhases];
        Floats best[kGroup][kShapePhases];
        Ints bestSlot[kGroup][kShapePhases] = {};
        for (int32_t g = 0; g < kGroup; ++g) {
          for (int32_t phase = 0; phase < kShapePhases; phase += kStep) {
            std::memcpy(&cells[g][phase], cell[phase] + t0 + g * kLanes, sizeof cells[g][phase]);
            best[g][phase] = Floats{} + std::numeric_limits<float>::infinity();
            bestSlot[g][phase] = Ints{} + run.first;
          }
        }
        for (int32_t slot = run.first; slot < run.end; ++slot) {
          const float* here = stretch + static_cast<size_t>(slot) * static_cast<size_t>(kStretchPitch) + t0;
          const float twiceInkTone = slotTwiceInkTone_[static_cast<size_t>(slot)];
          for (int32_t g = 0; g < kGroup; ++g) {
            Floats atPen;
            Floats right;
            std::memcpy(&atPen, here + g * kLanes, sizeof atPen);
            std::memcpy(&right, here + g * kLanes + 1, sizeof right);
            for (int32_t phase = 0; phase < kShapePhases; phase += kStep) {
              const Floats value = glyphPart(slotFixed_[static_cast<size_t>(phase)][static_cast<size_t>(slot)],
                                             twiceInkTone, cells[g][phase], twiceCross(phase, atPen, right));
              const auto lower = value < best[g][phase];
              best[g][phase] = lower ? value : best[g][phase];
              bestSlot[g][phase] = lower ? slot : bestSlot[g][phase];
            }
          }
        }
        for (int32_t g = 0; g < kGroup; ++g) {
          Floats least[kShapePhases] = {};
          for (int32_t phase = 0; phase < kShapePhases; phase += kStep) {
            least[phase] = withCellPart(best[g][phase], run.toneScale, cells[g][phase]);
          }
          const size_t at = table + static_cast<size_t>((t0 + g * kLanes) * (kShapePhases / kStep));
          storeStates<kStep>(least, scratch.least.data() + at);
          storeStates<kStep>(bestSlot[g], scratch.leastSlot.data() + at);
        }
      }
    };
    if (phaseStep == 1) {
      chunks(std::integral_constant<int32_t, 1>{});
    } else {
      chunks(std::integral_constant<int32_t, 2>{});
    }
  }
}

double ShapeLayout::toneCost(const Scratch& scratch, int64_t from, int64_t to, double ink) const {
  // Target ink between two pen positions, the columns taken in part where the cell cuts them.
  const double area = static_cast<double>(to - from) / kAdvanceUnitsPerPixel * lineHeight_;
  if (!(area > 0.0)) return 0.0;
  const double target = densest_ * (upTo(scratch.columnInk, to) - upTo(scratch.columnInk, from));
  const double difference = ink - target;
  return toneWeight_ * difference * difference / area;
}

// Each state in order pushes its steps forward: every run's least glyph to
// the state its pen lands in.
void ShapeLayout::pushStates(int32_t width, size_t states, int64_t last, Scratch& scratch) const {
  double* const costs = scratch.cost.data();
  int64_t* const pens = scratch.pen.data();
  int32_t* const glyph = scratch.glyph.data();
  const int32_t positions = positionCount(width);
  const int32_t bits = stateBits();
  const int64_t half = stateHalf();
  const size_t runCount = runs_.size();
  const size_t rowStates = windowStates(0);
  const auto statesPerPixel = static_cast<size_t>(this->statesPerPixel());
  const float* least = nullptr;
  const double* cellEnergy = nullptr;
  const int32_t* leastSlot = nullptr;
  // The states in order: a state's pen lies at or right of the one before,
  // so the tables of errors are worked out a stretch of pen positions at a
  // time as the pens reach it.
  constexpr int32_t kPositions = kStretchPositions;
  int32_t x0 = -kPositions;
  int32_t m = 0;
  for (size_t b = 0; b < states; ++b) {
    const double here = costs[b];
    if (here == kInfinity) continue;
    const int64_t pen = pens[b];
    const auto snapped = static_cast<size_t>(drawnQuarter(pen));
    const auto x = static_cast<int32_t>(snapped / kShapePhases);
    const size_t phase = snapped % kShapePhases;
    if (x >= positions) continue;
    if (x >= x0 + m) {
      x0 = x - x % kPositions;
      m = std::min(kPositions, positions - x0);
      correlateStretch(width, x0, m + 1, scratch);
      leastErrors(x0, m, 0, scratch);
      least = scratch.least.data();
      cellEnergy = scratch.cellEnergy.data();
      leastSlot = scratch.leastSlot.data();
    }
    const size_t at = static_cast<size_t>(x - x0) * statesPerPixel + (phase >> stateShift_);
    for (size_t r = 0; r < runCount; ++r) {
      const int64_t next = pen + runs_[r].advance;
      if (next > last) break;  // the runs go by increasing advance
      const size_t i = r * rowStates + at;
      const double cost = here + static_cast<double>(least[i]) + cellEnergy[i];
      const auto to = static_cast<size_t>((next + half) >> bits);  // stateOf(next)
      if (cost < costs[to]) {
        costs[to] = cost;
        pens[to] = next;
        glyph[to] = leastSlot[i];
      }
    }
  }
}

// Each state in order pulls its cost from its ways in, the first of equal
// costs kept as the pushing program keeps it, so both give the same bits.
// States side by side come only from states before them, so kPullLanes of
// them are worked out at once; the first few (whose ways in start before
// the line) and the last few (where a pen may pass the line's last) one by
// one, with those checks.
TEXTORIL_WIDE_VECTORS void ShapeLayout::pullStates(int32_t width, size_t states, int64_t last,
                                                   Scratch& scratch) const {
  using Doubles = double __attribute__((vector_size(kPullLanes * sizeof(double))));
  using Longs = int64_t __attribute__((vector_size(kPullLanes * sizeof(int64_t))));
  using Units = uint64_t __attribute__((vector_size(kPullLanes * sizeof(uint64_t))));
  double* const costs = scratch.cost.data();
  int64_t* const pens = scratch.pen.data();
  int32_t* const glyph = scratch.glyph.data();
  const int32_t positions = positionCount(width);
  const int32_t bits = stateBits();
  const int64_t half = stateHalf();
  const int64_t statesPerPixel = this->statesPerPixel();
  const int64_t fewest = waysIn_.back().distance;
  const int64_t most = waysIn_.front().distance;

  // The tables over positions [x0 - kept, x0 + m): the kept ones from the
  // stretch before, for ways in that start there.
  constexpr int32_t kPositions = kStretchPositions;
  const int32_t kept = keptPositions_;
  const size_t rowStates = windowStates(kept);
  int32_t x0 = 0;
  int32_t m = 0;
  const auto reach = [&](int64_t x) {
    while (x >= x0 + m) {
      if (m > 0) {
        const auto from = static_cast<size_t>(kPositions * statesPerPixel);
        const auto count = static_cast<size_t>(kept * statesPerPixel);
        for (size_t r = 0; r < runs_.size(); ++r) {
          const size_t row = r * rowStates;
          std::memmove(scratch.least.data() + row, scratch.least.data() + row + from, count * sizeof(float));
          std::memmove(scratch.leastSlot.data() + row, scratch.leastSlot.data() + row + from, count * sizeof(int32_t));
          std::memmove(scratch.cellEnergy.data() + row, scratch.cellEnergy.data() + row + from, count * sizeof(double));
        }
        x0 += kPositions;
      }
      m = std::min(kPositions, positions - x0);
      correlateStretch(width, x0, m + 1, scratch);
      leastErrors(x0, m, kept, scratch);
    }
  };
  // A state's index in the tables.
  const auto at = [&](int64_t b) { return static_cast<size_t>(b - (x0 - kept) * statesPerPixel); };

  const auto pullOne = [&](int64_t s) {
    reach((s - fewest) / statesPerPixel);
    double best = kInfinity;
    const WayIn* bestWay = nullptr;
    for (const WayIn& way : waysIn_) {
      const int64_t b = s - way.distance;
      if (b < 0 || costs[b] == kInfinity) continue;
      const int64_t next = pens[b] + way.advance;
      if (next > last || ((next + half) >> bits) != s) continue;
      const size_t i = static_cast<size_t>(way.run) * rowStates + at(b);
      const double cost = costs[b] + static_cast<double>(scratch.least[i]) + scratch.cellEnergy[i];
      if (cost < best) {
        best = cost;
        bestWay = &way;
      }
    }
    costs[s] = best;
    if (bestWay != nullptr) {
      const int64_t b = s - bestWay->distance;
      pens[s] = pens[b] + bestWay->advance;
      glyph[s] = scratch.leastSlot[static_cast<size_t>(bestWay->run) * rowStates + at(b)];
    }
  };

  // The states before this one: every pen landing in them is at most the line's last.
  const auto withinLast = static_cast<int64_t>(std::min<uint64_t>(
      states, static_cast<uint64_t>((last + 1 + half) >> bits)));
  int64_t s = 1;
  for (; s < std::min<int64_t>(most, static_cast<int64_t>(states)); ++s) pullOne(s);
  const Doubles infinity = Doubles{} + kInfinity;
  static_assert(kPullLanes == 4, "the lanes' states are written out below");
  for (; s + kPullLanes <= withinLast; s += kPullLanes) {
    reach((s + kPullLanes - 1 - fewest) / statesPerPixel);
    const Longs here = Longs{0, 1, 2, 3} + s;
    Doubles best = infinity;
    Longs bestWay = Longs{} - 1;
    for (size_t w = 0; w < waysIn_.size(); ++w) {
      const WayIn& way = waysIn_[w];
      const int64_t b = s - way.distance;
      const size_t i = static_cast<size_t>(way.run) * rowStates + at(b);
      Doubles from;
      Doubles energy;
      std::memcpy(&from, costs + b, sizeof from);
      std::memcpy(&energy, scratch.cellEnergy.data() + i, sizeof energy);
      const float* least = scratch.least.data() + i;
      Doubles cost = from + Doubles{least[0], least[1], least[2], least[3]} + energy;
      if (way.offLattice) {
        Units pen;
        std::memcpy(&pen, pens + b, sizeof pen);
        const Units lands = (pen + static_cast<uint64_t>(way.advance + half)) >> bits;
        cost = reinterpret_cast<Longs>(lands) == here ? cost : infinity;
      }
      const Longs lower = cost < best;
      best = lower ? cost : best;
      bestWay = lower ? Longs{} + static_cast<int64_t>(w) : bestWay;
    }
    std::memcpy(costs + s, &best, sizeof best);
    for (int32_t k = 0; k < kPullLanes; ++k) {
      if (bestWay[k] < 0) continue;
      const WayIn& way = waysIn_[static_cast<size_t>(bestWay[k])];
      const int64_t b = s + k - way.distance;
      pens[s + k] = pens[b] + way.advance;
      glyph[s + k] = scratch.leastSlot[static_cast<size_t>(way.run) * rowStates + at(b)];
    }
  }
  for (; s < static_cast<int64_t>(states); ++s) pullOne(s);
}

void ShapeLayout::solve(int32_t width, Scratch& scratch, std::vector<int32_t>& codes, double* error) const {
  codes.clear();
  const int64_t target = targetUnits(width);
  const int64_t tolerance = endTolerance();
  const int64_t last = target + tolerance;
  // A state: the pen snapped to the quarter pixel the drawing is placed at,
  // then to the state's step.
  const auto stateOf = [this](int64_t units) { return static_cast<size_t>(drawnQuarter(units) >> stateShift_); };
  const size_t states = stateOf(last) + 1;
  // A state's pen and glyph are only read once it has a cost; pulling
  // writes every state's cost.
  if (waysIn_.empty()) {
    scratch.cost.assign(states, kInfinity);
  } else {
    scratch.cost.resize(states);
  }
  scratch.pen.resize(states);
  scratch.glyph.resize(states);
  double* const costs = scratch.cost.data();
  int64_t* const pens = scratch.pen.data();
  int32_t* const glyph = scratch.glyph.data();
  costs[0] = 0.0;
  pens[0] = 0;
  if (!waysIn_.empty()) {
    pullStates(width, states, last, scratch);
  } else {
    pushStates(width, states, last, scratch);
  }
  // The end: within the tolerance of the target, the rest of the band blank.
  double best = kInfinity;
  size_t end = 0;
  const double energyToTarget = upTo(scratch.columnEnergy, target);
  for (size_t b = stateOf(std::max<int64_t>(target - tolerance, 0)); b < states; ++b) {
    if (costs[b] == kInfinity) continue;
    const int64_t pen = pens[b];
    if (pen < target - tolerance || pen > last) continue;
    const double total = costs[b] + (pen < target ? toneCost(scratch, pen, target, 0.0) : 0.0) +
                         (energyToTarget - upTo(scratch.columnEnergy, pen));
    if (total < best) {
      best = total;
      end = b;
    }
  }
  if (error != nullptr) *error = best;
  if (best == kInfinity) return;
  scratch.path.clear();
  // Each state's way in came from the state of its pen less the glyph's advance.
  for (size_t b = end; b != 0;) {
    const int32_t slot = glyph[b];
    scratch.path.push_back(slot);
    b = stateOf(pens[b] - candidates_[static_cast<size_t>(slotCandidate_[static_cast<size_t>(slot)])].advance);
  }
  codes.reserve(scratch.path.size());
  for (auto it = scratch.path.rbegin(); it != scratch.path.rend(); ++it) {
    codes.push_back(candidates_[static_cast<size_t>(slotCandidate_[static_cast<size_t>(*it)])].code);
  }
}

void ShapeLayout::renderLine(const PixelGrid& grid, int32_t line, std::string& text, Scratch& scratch) const {
  if (!drawsNothing_ && grid.width > 0) {
    const size_t first = static_cast<size_t>(bandRows(line, grid.height).first);
    const auto sumAt = [&grid, first](int32_t row, int32_t x) {
      const uint32_t p = grid.pixels[(first + static_cast<size_t>(row)) * static_cast<size_t>(grid.width) +
                                     static_cast<size_t>(x)];
      return (p & 0xffu) + ((p >> 8) & 0xffu) + ((p >> 16) & 0xffu);
    };
    prepareBand(grid.width, scratch,
                [&](int32_t y, float* band) { fillRow(grid.width, grid.height, line, y, sumAt, band); });
  }
  layOutBand(grid.width, text, scratch);
}

void ShapeLayout::renderLine(const uint8_t* const* rows, int32_t bytesPerPixel, bool inverted, int32_t width,
                             int32_t height, int32_t line, std::string& text, Scratch& scratch) const {
  if (!drawsNothing_ && width > 0) {
    const auto sumAt = [rows, bytesPerPixel](int32_t row, int32_t x) {
      const uint8_t* p = rows[row] + static_cast<size_t>(x) * static_cast<size_t>(bytesPerPixel);
      return uint32_t{p[0]} + p[1] + p[2];
    };
    if (inverted) {
      const auto invertedAt = [&sumAt](int32_t row, int32_t x) { return 3 * 255 - sumAt(row, x); };
      prepareBand(width, scratch,
                  [&](int32_t y, float* band) { fillRow(width, height, line, y, invertedAt, band); });
    } else {
      prepareBand(width, scratch, [&](int32_t y, float* band) { fillRow(width, height, line, y, sumAt, band); });
    }
  }
  layOutBand(width, text, scratch);
}

void ShapeLayout::layOutBand(int32_t width, std::string& text, Scratch& scratch) const {
  std::vector<int32_t> codes;
  if (!drawsNothing_ && width > 0) solve(width, scratch, codes, nullptr);
  size_t length = codes.size();
  if (trim_) {
    while (length > 0 && codes[length - 1] == blankCode_) --length;
  }
  for (size_t i = 0; i < length; ++i) text.push_back(static_cast<char>(static_cast<uint8_t>(codes[i])));
  text.append("\r\n");
}

std::vector<int32_t> ShapeLayout::layoutTarget(const std::vector<float>& targetInk, int32_t width, Scratch& scratch,
                                               double* error) const {
  std::vector<int32_t> codes;
  if (drawsNothing_ || width <= 0) return codes;
  prepareBand(width, scratch, [&](int32_t y, float* band) { targetRow(targetInk, width, y, band); });
  solve(width, scratch, codes, error);
  return codes;
}

double ShapeLayout::layoutError(const std::vector<float>& targetInk, int32_t width,
                                const std::vector<int32_t>& codes) const {
  Scratch scratch;
  prepareBand(width, scratch, [&](int32_t y, float* band) { targetRow(targetInk, width, y, band); });
  const int32_t positions = positionCount(width);
  const size_t slots = slotCandidate_.size();
  double total = 0.0;
  int64_t pen = 0;
  for (const int32_t code : codes) {
    size_t slot = 0;
    while (slot < slots && candidates_[static_cast<size_t>(slotCandidate_[slot])].code != code) ++slot;
    if (slot == slots) return kInfinity;
    const auto run = std::find_if(runs_.begin(), runs_.end(),
                                  [slot](const Run& r) { return static_cast<int32_t>(slot) < r.end; });
    const int64_t advance = run->advance;
    const int64_t snapped = drawnQuarter(pen);
    const auto x = static_cast<int32_t>(snapped / kShapePhases);
    const size_t phase = static_cast<size_t>(snapped % kShapePhases);
    if (x >= positions) return kInfinity;
    // The cell from the quarter pixel the glyph is drawn at.
    const int64_t drawnAt = snapped * kShapeQuarter;
    const auto cell = static_cast<float>(
        densest_ * (upTo(scratch.columnInk, drawnAt + advance) - upTo(scratch.columnInk, drawnAt)));
    correlateStretch(width, x, 2, scratch);
    const float* here = scratch.stretch.data() + slot * static_cast<size_t>(kStretchPitch);
    const float value = withCellPart(glyphPart(slotFixed_[phase][slot], slotTwiceInkTone_[slot], cell,
                                               twiceCross(static_cast<int32_t>(phase), here[0], here[1])),
                                     run->toneScale, cell);
    total = total + static_cast<double>(value) +
            (upTo(scratch.columnEnergy, drawnAt + advance) - upTo(scratch.columnEnergy, drawnAt));
    pen += advance;
  }
  const int64_t target = targetUnits(width);
  return total + (pen < target ? toneCost(scratch, pen, target, 0.0) : 0.0) +
         (upTo(scratch.columnEnergy, target) - upTo(scratch.columnEnergy, pen));
}

}  // namespace textoril
