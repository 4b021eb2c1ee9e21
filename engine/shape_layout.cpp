#include "engine/shape_layout.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <numeric>

#include "engine/ink_ramp.h"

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
// Pen positions whose correlations are worked out together.
constexpr int32_t kStretch = 64;

// Four candidates side by side: plain vectors the compiler maps onto the
// processor's own (SSE2 on every x86-64), each lane computing as a float does.
constexpr int32_t kLanes = 4;
using Floats = float __attribute__((vector_size(16)));

Floats loadFloats(const float* p) {
  Floats v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

Floats broadcast(float v) { return Floats{v, v, v, v}; }

// One glyph's error at a pen position: its cell's tone, its own term, and
// the cross term of its drawing spread over the pen's pixel (`here`) and the
// next (`right`) by the phase `shift` (keep = 1 - shift). The same operations
// for a lane of four and for one glyph, so layoutError agrees bit for bit.
template <typename T>
T glyphCost(T ink, T cellInk, T toneScale, T self, T keep, T shift, T here, T right) {
  const T difference = ink - cellInk;
  const T cross = here * keep + right * shift;
  return difference * difference * toneScale + self - (cross + cross);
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

std::vector<float> gaussianKernel(double sigma) {
  if (!(sigma > 0.0)) return {1.0f};
  const int32_t reach = std::max<int32_t>(1, static_cast<int32_t>(std::ceil(3.0 * sigma)));
  std::vector<float> kernel(static_cast<size_t>(2 * reach + 1));
  double sum = 0.0;
  for (int32_t i = -reach; i <= reach; ++i) sum += std::exp(-0.5 * i * i / (sigma * sigma));
  for (int32_t i = -reach; i <= reach; ++i) {
    kernel[static_cast<size_t>(i + reach)] = static_cast<float>(std::exp(-0.5 * i * i / (sigma * sigma)) / sum);
  }
  return kernel;
}

// Separable blur of a w x h plane, zero outside it; `work` is scratch.
TEXTORIL_WIDE_VECTORS void blur(const float* in, int32_t w, int32_t h, const std::vector<float>& kernel, float* out,
          std::vector<float>& work) {
  const int32_t reach = static_cast<int32_t>(kernel.size() / 2);
  work.assign(static_cast<size_t>(w) * static_cast<size_t>(h), 0.0f);
  for (int32_t y = 0; y < h; ++y) {
    const float* row = in + static_cast<ptrdiff_t>(y) * w;
    float* dst = work.data() + static_cast<ptrdiff_t>(y) * w;
    for (int32_t k = -reach; k <= reach; ++k) {
      const float weight = kernel[static_cast<size_t>(k + reach)];
      const int32_t from = std::max(0, -k);
      const int32_t to = std::min(w, w - k);
      for (int32_t x = from; x < to; ++x) dst[x] += weight * row[x + k];
    }
  }
  std::fill(out, out + static_cast<ptrdiff_t>(w) * h, 0.0f);
  for (int32_t y = 0; y < h; ++y) {
    float* dst = out + static_cast<ptrdiff_t>(y) * w;
    for (int32_t k = -reach; k <= reach; ++k) {
      const int32_t source = y + k;
      if (source < 0 || source >= h) continue;
      const float weight = kernel[static_cast<size_t>(k + reach)];
      const float* row = work.data() + static_cast<ptrdiff_t>(source) * w;
      for (int32_t x = 0; x < w; ++x) dst[x] += weight * row[x];
    }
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
  drawsNothing_ = (settings.charsetChoice != Charset::lettersAndDigits && settings.charsetChoice != Charset::withSymbols) ||
                  lineHeight_ <= 0;
  blurKernel_ = gaussianKernel(glyphs.weights.detailSigma);
  blur2Kernel_ = gaussianKernel(glyphs.weights.detailSigma * std::sqrt(2.0));
  shapeKernel_ = gaussianKernel(glyphs.weights.shapeSigma * std::sqrt(2.0));
  const int32_t reach = static_cast<int32_t>(
      std::max(detailWeight_ != 0.0 ? blur2Kernel_.size() : 1, shapeWeight_ != 0.0 ? shapeKernel_.size() : 1) / 2);

  // How far drawings reach past the pen and its cell across, and past the line box down and up.
  int32_t overhang = 0;
  int32_t rowOverhang = 0;
  std::vector<float> canvas, filtered, once, work;
  for (const ShapeCandidate& source : glyphs.candidates) {
    // A candidate must move the pen by at least a quarter pixel (so that each
    // step reaches a later state) and may only be the blank when blank.
    if (source.advance < kShapeQuarter || source.code < 0 || source.code > 255) continue;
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
  // Advances off the quarter-pixel lattice make the layout keep one path per
  // state anyway; then one state per half pixel (the pen's quarter is the
  // kept path's) halves the work. Whole pixels would halve it again but cost
  // the coarse tones (bench/quality). Each step must still reach a later state.
  const bool quarterAligned = std::all_of(candidates_.begin(), candidates_.end(),
                                          [](const Candidate& c) { return c.advance % kShapeQuarter == 0; });
  const bool halfSteps = std::all_of(candidates_.begin(), candidates_.end(),
                                     [](const Candidate& c) { return c.advance >= 2 * kShapeQuarter; });
  stateShift_ = !quarterAligned && halfSteps ? 1 : 0;

  // Slots: runs of one advance, by increasing advance, each padded to whole lanes.
  std::vector<int32_t> order(candidates_.size());
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(), [this](int32_t a, int32_t b) {
    return candidates_[static_cast<size_t>(a)].advance < candidates_[static_cast<size_t>(b)].advance;
  });
  constexpr float kNever = 1e30f;
  for (size_t k = 0; k < order.size(); ++k) {
    const Candidate& candidate = candidates_[static_cast<size_t>(order[k])];
    if (runs_.empty() || runs_.back().advance != candidate.advance) {
      runs_.push_back(Run{candidate.advance, static_cast<int32_t>(slotCandidate_.size()), 0});
    }
    slotCandidate_.push_back(order[k]);
    slotInk_.push_back(static_cast<float>(candidate.ink));
    slotToneScale_.push_back(static_cast<float>(
        toneWeight_ / (static_cast<double>(candidate.advance) / kAdvanceUnitsPerPixel * std::max(lineHeight_, 1))));
    for (size_t phase = 0; phase < kShapePhases; ++phase) {
      slotSelf_[phase].push_back(static_cast<float>(candidate.self[phase]));
    }
    const bool runEnds = k + 1 == order.size() || candidates_[static_cast<size_t>(order[k + 1])].advance != candidate.advance;
    if (!runEnds) continue;
    while (slotCandidate_.size() % kLanes != 0) {
      slotCandidate_.push_back(-1);
      slotInk_.push_back(0.0f);
      slotToneScale_.push_back(0.0f);
      for (auto& self : slotSelf_) self.push_back(kNever);
    }
    runs_.back().end = static_cast<int32_t>(slotCandidate_.size());
  }
  rowMargin_ = rowOverhang + reach;
  columnMargin_ = overhang + reach + static_cast<int32_t>(widest_ / kAdvanceUnitsPerPixel) + 2;
  slotStrokes_.resize(slotCandidate_.size());
  for (size_t slot = 0; slot < slotCandidate_.size(); ++slot) {
    if (slotCandidate_[slot] < 0) continue;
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

void ShapeLayout::bandFromRows(const uint32_t* rows, int32_t width, int32_t height, int32_t line,
                               Scratch& scratch) const {
  const int32_t w = width + 2 * columnMargin_;
  const int32_t h = lineHeight_ + 2 * rowMargin_;
  scratch.target.assign(static_cast<size_t>(w) * static_cast<size_t>(h), 0.0f);
  const int32_t top = line * lineHeight_ - rowMargin_;
  const int32_t first = bandRows(line, height).first;
  for (int32_t y = 0; y < h; ++y) {
    const int32_t row = top + y;
    if (row < 0 || row >= height) continue;  // the page around the block is white
    const uint32_t* pixels = rows + static_cast<size_t>(row - first) * static_cast<size_t>(width);
    float* out = scratch.target.data() + static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(columnMargin_);
    for (int32_t x = 0; x < width; ++x) {
      const uint32_t p = pixels[x];
      out[x] = fullInk_[(p & 0xffu) + ((p >> 8) & 0xffu) + ((p >> 16) & 0xffu)];
    }
  }
}

void ShapeLayout::bandFromTarget(const std::vector<float>& targetInk, int32_t width, Scratch& scratch) const {
  const int32_t w = width + 2 * columnMargin_;
  const int32_t h = lineHeight_ + 2 * rowMargin_;
  scratch.target.assign(static_cast<size_t>(w) * static_cast<size_t>(h), 0.0f);
  for (int32_t y = 0; y < lineHeight_; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      const size_t at = static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x);
      const float ink = at < targetInk.size() ? targetInk[at] : 0.0f;
      scratch.target[static_cast<size_t>(y + rowMargin_) * static_cast<size_t>(w) + static_cast<size_t>(x + columnMargin_)] =
          ink;
    }
  }
}

void ShapeLayout::filterBand(int32_t width, Scratch& scratch) const {
  const int32_t w = width + 2 * columnMargin_;
  const int32_t h = lineHeight_ + 2 * rowMargin_;
  scratch.filtered.resize(scratch.target.size());
  std::vector<float>& once = scratch.once;
  // The band's side of every cross term, weighted: <drawing, filtered band> is all of it.
  if (detailWeight_ != 0.0) {
    detailFilter(scratch.target.data(), w, h, blurKernel_, blur2Kernel_, scratch.filtered.data(), once,
                 scratch.work);
    const auto detail = static_cast<float>(detailWeight_);
    for (float& v : scratch.filtered) v *= detail;
  } else {
    std::fill(scratch.filtered.begin(), scratch.filtered.end(), 0.0f);
  }
  if (shapeWeight_ != 0.0) {
    once.resize(scratch.target.size());
    blur(scratch.target.data(), w, h, shapeKernel_, once.data(), scratch.work);
  }
  // The picture's own part of the error in each column of the line (what is
  // left when nothing is drawn there), summed as prefix sums: counted into
  // every cell, so a path's error is what its glyphs leave over, and paths
  // that have come different distances into one state compare fairly.
  const double shapeEnergy = shapeWeight_ * densest_ * densest_;
  scratch.columnEnergy.assign(static_cast<size_t>(width) + 1, 0.0);
  for (int32_t x = 0; x < width; ++x) {
    double column = 0.0;
    for (int32_t y = 0; y < lineHeight_; ++y) {
      const size_t i = static_cast<size_t>(y + rowMargin_) * static_cast<size_t>(w) + static_cast<size_t>(x + columnMargin_);
      const double own = static_cast<double>(scratch.filtered[i]) +
                         (shapeWeight_ != 0.0 ? shapeEnergy * static_cast<double>(once[i]) : 0.0);
      column += static_cast<double>(scratch.target[i]) * own;
    }
    scratch.columnEnergy[static_cast<size_t>(x) + 1] = scratch.columnEnergy[static_cast<size_t>(x)] + column;
  }
  if (shapeWeight_ != 0.0) {
    const auto shape = static_cast<float>(shapeWeight_ * densest_);
    for (size_t i = 0; i < once.size(); ++i) scratch.filtered[i] += shape * once[i];
  }
  // The band's own ink per column, summed as prefix sums for the cells' tone.
  scratch.columnInk.assign(static_cast<size_t>(width) + 1, 0.0);
  for (int32_t x = 0; x < width; ++x) {
    double column = 0.0;
    for (int32_t y = 0; y < lineHeight_; ++y) {
      column += scratch.target[static_cast<size_t>(y + rowMargin_) * static_cast<size_t>(w) +
                               static_cast<size_t>(x + columnMargin_)];
    }
    scratch.columnInk[static_cast<size_t>(x) + 1] = scratch.columnInk[static_cast<size_t>(x)] + column;
  }
}

// correlation[x x slots + slot] = <the slot's phase-0 drawing, filtered band>
// with the pen's whole pixel at x, for x up to positionCount(width) inclusive:
// each vertical stroke of the drawing is its coverage x the difference of two
// column sums. Worked out for a stretch of pen positions at a time, so that
// the stretch's rows of the result stay in the cache while each slot writes
// its column.
TEXTORIL_WIDE_VECTORS void ShapeLayout::correlate(int32_t width, Scratch& scratch) const {
  const int32_t w = width + 2 * columnMargin_;
  const int32_t h = lineHeight_ + 2 * rowMargin_;
  // columnSums row r: the sum of the band's rows above r, for r = 0..h.
  scratch.columnSums.resize(static_cast<size_t>(w) * static_cast<size_t>(h + 1));
  float* sums = scratch.columnSums.data();
  std::fill(sums, sums + w, 0.0f);
  for (int32_t y = 0; y < h; ++y) {
    const float* above = sums + static_cast<ptrdiff_t>(y) * w;
    const float* band = scratch.filtered.data() + static_cast<ptrdiff_t>(y) * w;
    float* out = sums + static_cast<ptrdiff_t>(y + 1) * w;
    for (int32_t x = 0; x < w; ++x) out[x] = above[x] + band[x];
  }
  const int32_t columns = positionCount(width) + 1;
  const size_t slots = slotCandidate_.size();
  scratch.correlation.resize(static_cast<size_t>(columns) * slots);
  // Per stretch: the differences of sums each distinct stroke needs, then
  // four slots at a time, each summed sixteen positions at a time over its
  // strokes, then written out four floats to a position.
  constexpr int32_t kWide = 16;
  using WideFloats = float __attribute__((vector_size(kWide * sizeof(float))));
  scratch.row.resize(static_cast<size_t>(kStretch) * kLanes);
  scratch.differences.resize(strokeRows_.size() * static_cast<size_t>(strokePitch_));
  float* differences = scratch.differences.data();
  for (int32_t x0 = 0; x0 < columns; x0 += kStretch) {
    const int32_t n = std::min(kStretch, columns - x0);
    const int32_t wholeChunks = n - n % kWide;
    const int32_t needed = n + strokePitch_ - kStretch;
    for (size_t r = 0; r < strokeRows_.size(); ++r) {
      const ptrdiff_t at = columnMargin_ + x0 + strokeLeft_;
      const float* top = sums + static_cast<ptrdiff_t>(strokeRows_[r].first) * w + at;
      const float* bottom = sums + static_cast<ptrdiff_t>(strokeRows_[r].second) * w + at;
      float* out = differences + r * static_cast<size_t>(strokePitch_);
      for (int32_t j = 0; j < needed; ++j) out[j] = bottom[j] - top[j];
    }
    for (size_t first = 0; first < slots; first += kLanes) {
      for (int32_t lane = 0; lane < kLanes; ++lane) {
        float* row = scratch.row.data() + static_cast<ptrdiff_t>(lane) * kStretch;
        const std::vector<Stroke>& strokes = slotStrokes_[first + static_cast<size_t>(lane)];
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
      const float* rows = scratch.row.data();
      float* out = scratch.correlation.data() + static_cast<size_t>(x0) * slots + first;
      for (int32_t t = 0; t < n; ++t) {
        const Floats lanes = {rows[t], rows[kStretch + t], rows[2 * kStretch + t], rows[3 * kStretch + t]};
        std::memcpy(out + static_cast<size_t>(t) * slots, &lanes, sizeof lanes);
      }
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

void ShapeLayout::solve(int32_t width, Scratch& scratch, std::vector<int32_t>& codes, double* error) const {
  codes.clear();
  const int64_t target = targetUnits(width);
  const int64_t tolerance = endTolerance();
  const int64_t last = target + tolerance;
  const int32_t positions = positionCount(width);
  // A state: the pen snapped to the quarter pixel the drawing is placed at,
  // then to the state's step.
  const auto stateOf = [this](int64_t units) {
    return static_cast<size_t>((units + kShapeQuarter / 2) / kShapeQuarter) >> stateShift_;
  };
  const size_t states = stateOf(last) + 1;
  scratch.cost.assign(states, kInfinity);
  scratch.pen.assign(states, 0);
  scratch.from.assign(states, -1);
  scratch.glyph.assign(states, -1);
  scratch.cost[0] = 0.0;
  const size_t slots = slotCandidate_.size();
  const std::vector<double>& columnInk = scratch.columnInk;
  const std::vector<double>& columnEnergy = scratch.columnEnergy;
  const float* ink = slotInk_.data();
  const float* toneScale = slotToneScale_.data();
  scratch.values.resize(slots);
  float* values = scratch.values.data();
  const auto columns = static_cast<int64_t>(columnInk.size()) - 1;
  for (size_t b = 0; b < states; ++b) {
    const double here = scratch.cost[b];
    if (here == kInfinity) continue;
    const int64_t pen = scratch.pen[b];
    const auto snapped = static_cast<size_t>((pen + kShapeQuarter / 2) / kShapeQuarter);
    const size_t x = snapped / kShapePhases;
    const size_t phase = snapped % kShapePhases;
    if (x >= static_cast<size_t>(positions)) continue;
    const float* atPen = scratch.correlation.data() + x * slots;
    const float* right = atPen + slots;
    const float* self = slotSelf_[phase].data();
    const float shift = static_cast<float>(phase) * (1.0f / kShapePhases);
    const Floats keeps = broadcast(1.0f - shift);
    const Floats shifts = broadcast(shift);
    const double inkHere = upTo(columnInk, pen);
    const double energyHere = upTo(columnEnergy, pen);
    // Run by run (by increasing advance): the cell's target ink and the
    // picture's own error there, every glyph's error, and the run's least.
    for (const Run& run : runs_) {
      const int64_t next = pen + run.advance;
      if (next > last) break;
      // upTo of both prefix sums at `next`, sharing the column lookup.
      double inkNext = columnInk.back();
      double energyNext = columnEnergy.back();
      const int64_t whole = next / kAdvanceUnitsPerPixel;
      if (whole < columns) {
        const double part = static_cast<double>(next % kAdvanceUnitsPerPixel) * (1.0 / kAdvanceUnitsPerPixel);
        const auto at = static_cast<size_t>(whole);
        inkNext = columnInk[at] + part * (columnInk[at + 1] - columnInk[at]);
        energyNext = columnEnergy[at] + part * (columnEnergy[at + 1] - columnEnergy[at]);
      }
      const Floats cell = broadcast(static_cast<float>(densest_ * (inkNext - inkHere)));
      // Every glyph's error kept for the slot lookup, the least lane by lane.
      Floats best = broadcast(std::numeric_limits<float>::infinity());
      for (int32_t k = run.first; k < run.end; k += kLanes) {
        const Floats value = glyphCost(loadFloats(ink + k), cell, loadFloats(toneScale + k), loadFloats(self + k),
                                       keeps, shifts, loadFloats(atPen + k), loadFloats(right + k));
        std::memcpy(values + k, &value, sizeof value);
        best = value < best ? value : best;
      }
      const float value = std::min(std::min(best[0], best[1]), std::min(best[2], best[3]));
      const double cost = here + static_cast<double>(value) + (energyNext - energyHere);
      const size_t to = stateOf(next);
      if (cost < scratch.cost[to]) {
        scratch.cost[to] = cost;
        scratch.pen[to] = next;
        scratch.from[to] = static_cast<int32_t>(b);
        // The lowest slot on a tie: the first lane group holding the least, then its first lane.
        int32_t chosen = run.first;
        const Floats least = broadcast(value);
        for (;; chosen += kLanes) {
          const auto equal = loadFloats(values + chosen) == least;
          if (equal[0] | equal[1] | equal[2] | equal[3]) break;
        }
        while (values[chosen] != value) ++chosen;
        scratch.glyph[to] = static_cast<int16_t>(chosen);
      }
    }
  }
  // The end: within the tolerance of the target, the rest of the band blank.
  double best = kInfinity;
  size_t end = 0;
  for (size_t b = 0; b < states; ++b) {
    if (scratch.cost[b] == kInfinity) continue;
    const int64_t pen = scratch.pen[b];
    if (pen < target - tolerance || pen > last) continue;
    const double total = scratch.cost[b] + (pen < target ? toneCost(scratch, pen, target, 0.0) : 0.0) +
                         (upTo(scratch.columnEnergy, target) - upTo(scratch.columnEnergy, pen));
    if (total < best) {
      best = total;
      end = b;
    }
  }
  if (error != nullptr) *error = best;
  if (best == kInfinity) return;
  scratch.path.clear();
  for (size_t b = end; b != 0; b = static_cast<size_t>(scratch.from[b])) {
    scratch.path.push_back(scratch.glyph[b]);
  }
  codes.reserve(scratch.path.size());
  for (auto it = scratch.path.rbegin(); it != scratch.path.rend(); ++it) {
    codes.push_back(candidates_[static_cast<size_t>(slotCandidate_[static_cast<size_t>(*it)])].code);
  }
}

void ShapeLayout::renderLine(const PixelGrid& grid, int32_t line, std::string& text, Scratch& scratch) const {
  const size_t first = static_cast<size_t>(bandRows(line, grid.height).first);
  renderLine(grid.pixels.data() + first * static_cast<size_t>(grid.width), grid.width, grid.height, line, text,
             scratch);
}

void ShapeLayout::renderLine(const uint32_t* rows, int32_t width, int32_t height, int32_t line, std::string& text,
                             Scratch& scratch) const {
  std::vector<int32_t> codes;
  if (!drawsNothing_ && width > 0) {
    bandFromRows(rows, width, height, line, scratch);
    filterBand(width, scratch);
    correlate(width, scratch);
    solve(width, scratch, codes, nullptr);
  }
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
  bandFromTarget(targetInk, width, scratch);
  filterBand(width, scratch);
  correlate(width, scratch);
  solve(width, scratch, codes, error);
  return codes;
}

double ShapeLayout::layoutError(const std::vector<float>& targetInk, int32_t width,
                                const std::vector<int32_t>& codes) const {
  Scratch scratch;
  bandFromTarget(targetInk, width, scratch);
  filterBand(width, scratch);
  correlate(width, scratch);
  const int32_t positions = positionCount(width);
  const size_t slots = slotCandidate_.size();
  double total = 0.0;
  int64_t pen = 0;
  for (const int32_t code : codes) {
    size_t slot = 0;
    while (slot < slots &&
           (slotCandidate_[slot] < 0 || candidates_[static_cast<size_t>(slotCandidate_[slot])].code != code)) {
      ++slot;
    }
    if (slot == slots) return kInfinity;
    const int64_t advance = candidates_[static_cast<size_t>(slotCandidate_[slot])].advance;
    const int64_t snapped = (pen + kShapeQuarter / 2) / kShapeQuarter;
    const size_t x = static_cast<size_t>(snapped / kShapePhases);
    const size_t phase = static_cast<size_t>(snapped % kShapePhases);
    if (x >= static_cast<size_t>(positions)) return kInfinity;
    const float shift = static_cast<float>(phase) * (1.0f / kShapePhases);
    const auto cell = static_cast<float>(
        densest_ * (upTo(scratch.columnInk, pen + advance) - upTo(scratch.columnInk, pen)));
    const float* atPen = scratch.correlation.data() + x * slots;
    const float value = glyphCost(slotInk_[slot], cell, slotToneScale_[slot], slotSelf_[phase][slot],
                                  1.0f - shift, shift, atPen[slot], atPen[slots + slot]);
    total = total + static_cast<double>(value) +
            (upTo(scratch.columnEnergy, pen + advance) - upTo(scratch.columnEnergy, pen));
    pen += advance;
  }
  const int64_t target = targetUnits(width);
  return total + (pen < target ? toneCost(scratch, pen, target, 0.0) : 0.0) +
         (upTo(scratch.columnEnergy, target) - upTo(scratch.columnEnergy, pen));
}

}  // namespace textoril
