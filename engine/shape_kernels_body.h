// The kernels' one text, compiled once per instruction set: the including
// file defines TEXTORIL_SHAPE_KERNELS_COPY (a ShapeKernelCopy) and
// TEXTORIL_SHAPE_KERNELS_GETTER (the function returning its table). All of
// it but the getter has internal linkage, and it uses no library templates,
// so no copy's code can stand in for another's at link time.

// Wide vectors live only inside the functions here (the helpers taking them
// are always inlined), so the calling convention for them never matters.
#pragma GCC diagnostic ignored "-Wpsabi"

#include <cstring>
#include <limits>
#include <type_traits>

#include "engine/shape_error_model.h"
#include "engine/shape_kernels.h"

namespace textoril {
namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();

// Sixteen pen positions side by side.
constexpr int32_t kLanes = 16;
using Floats = float __attribute__((vector_size(kLanes * sizeof(float))));
using Ints = int32_t __attribute__((vector_size(kLanes * sizeof(int32_t))));

inline int32_t smaller(int32_t a, int32_t b) { return a < b ? a : b; }
inline int32_t larger(int32_t a, int32_t b) { return a < b ? b : a; }

// Two vectors of positions side by side, their values alternating: a's and
// b's first, then their second... (lo the first half, hi the second), or
// alternating pairs of them.
template <typename V>
[[gnu::always_inline]] inline void interleave(const V& a, const V& b, V& lo, V& hi) {
  lo = __builtin_shufflevector(a, b, 0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21, 6, 22, 7, 23);
  hi = __builtin_shufflevector(a, b, 8, 24, 9, 25, 10, 26, 11, 27, 12, 28, 13, 29, 14, 30, 15, 31);
}
template <typename V>
[[gnu::always_inline]] inline void interleavePairs(const V& a, const V& b, V& lo, V& hi) {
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

// Each value is its taps added in order (the first one alone, as every tap
// is a weight times a value of 0 or more), in one pass where all of them lie
// inside.
void blurAcross(const float* row, int32_t w, const float* kernel, int32_t reach, float* dst) {
  const float* weight = kernel + reach;  // weight[k] for k in -reach..reach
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
  const int32_t inner = larger(reach, smaller(w - reach, w));
  for (int32_t x = 0; x < smaller(reach, w); ++x) dst[x] = across(x);
  // Inside, tap by tap over the whole stretch of the row.
  for (int32_t x = reach; x < inner; ++x) dst[x] = weight[-reach] * row[x - reach];
  for (int32_t k = -reach + 1; k <= reach; ++k) {
    for (int32_t x = reach; x < inner; ++x) dst[x] += weight[k] * row[x + k];
  }
  for (int32_t x = larger(inner, smaller(reach, w)); x < w; ++x) dst[x] = across(x);
}

void blurDown(const float* const* rows, int32_t w, const float* kernel, int32_t reach, float* dst) {
  bool first = true;
  for (int32_t k = 0; k <= 2 * reach; ++k) {
    const float* row = rows[k];
    if (row == nullptr) continue;
    const float weight = kernel[k];
    if (first) {
      for (int32_t x = 0; x < w; ++x) dst[x] = weight * row[x];
    } else {
      for (int32_t x = 0; x < w; ++x) dst[x] += weight * row[x];
    }
    first = false;
  }
  if (first) {
    for (int32_t x = 0; x < w; ++x) dst[x] = 0.0f;
  }
}

// Each vertical stroke of a drawing is its coverage x the difference of two
// column sums. The sums of one position add the strokes in the same order
// however the positions are grouped, so any stretch gives the same bits.
void correlateStretch(const ShapeGlyphTables& glyphs, const ShapeColumnSums& band, int32_t x0, int32_t n,
                      float* differences, float* stretch) {
  const int32_t w = band.w;
  // The differences of sums each distinct stroke needs, then each slot
  // summed sixteen positions at a time over its strokes.
  const int32_t wholeChunks = n - n % kLanes;
  const int32_t needed = n + glyphs.strokePitch - kShapeStretch;
  for (int32_t r = 0; r < glyphs.strokeRowCount; ++r) {
    const ptrdiff_t at = band.columnMargin + x0 + glyphs.strokeLeft;
    const float* top = band.sums + static_cast<ptrdiff_t>(glyphs.strokeRows[r].top) * w + at;
    const float* bottom = band.sums + static_cast<ptrdiff_t>(glyphs.strokeRows[r].bottom) * w + at;
    float* out = differences + static_cast<ptrdiff_t>(r) * glyphs.strokePitch;
    for (int32_t j = 0; j < needed; ++j) out[j] = bottom[j] - top[j];
  }
  for (int32_t slot = 0; slot < glyphs.slotCount; ++slot) {
    float* row = stretch + static_cast<ptrdiff_t>(slot) * kShapeStretchPitch;
    const ShapeStroke* strokes = glyphs.strokes + glyphs.strokeBegin[slot];
    const ShapeStroke* strokesEnd = glyphs.strokes + glyphs.strokeBegin[slot + 1];
    // Four chunks side by side, so that the sums do not wait on each other.
    int32_t t = 0;
    for (; t + 4 * kLanes <= n; t += 4 * kLanes) {
      Floats sum[4] = {};
      for (const ShapeStroke* stroke = strokes; stroke != strokesEnd; ++stroke) {
        const float* difference = differences + stroke->offset + t;
        for (int32_t k = 0; k < 4; ++k) {
          Floats part;
          std::memcpy(&part, difference + k * kLanes, sizeof part);
          sum[k] += stroke->coverage * part;
        }
      }
      std::memcpy(row + t, sum, sizeof sum);
    }
    for (; t < wholeChunks; t += kLanes) {
      Floats sum = {};
      for (const ShapeStroke* stroke = strokes; stroke != strokesEnd; ++stroke) {
        Floats part;
        std::memcpy(&part, differences + stroke->offset + t, sizeof part);
        sum += stroke->coverage * part;
      }
      std::memcpy(row + t, &sum, sizeof sum);
    }
    for (t = wholeChunks; t < n; ++t) {  // the same sums, one position at a time
      float sum = 0.0f;
      for (const ShapeStroke* stroke = strokes; stroke != strokesEnd; ++stroke) {
        sum += stroke->coverage * differences[stroke->offset + t];
      }
      row[t] = sum;
    }
  }
}

// upTo (shape_error_model.h) of a prefix sum at units0 + t whole pixels, t <
// n: one column and part for them all (the same values as from units0 + k
// pixels on).
void prefixAt(int64_t units0, const double* sums, int64_t columns, int32_t n, double* out) {
  if (units0 <= 0 && n > 0) out[0] = 0.0;
  const int64_t whole0 = units0 / kAdvanceUnitsPerPixel;
  const double part = static_cast<double>(units0 % kAdvanceUnitsPerPixel) * (1.0 / kAdvanceUnitsPerPixel);
  const int64_t room = columns - whole0;
  const int32_t inside = room <= 0 ? 0 : room >= n ? n : static_cast<int32_t>(room);
  const double* left = sums + whole0;
  const int32_t start = units0 <= 0 ? 1 : 0;
  for (int32_t t = start; t < inside; ++t) out[t] = left[t] + part * (left[t + 1] - left[t]);
  for (int32_t t = larger(inside, start); t < n; ++t) out[t] = sums[columns];
}

// Each cell is measured from the quarter pixel its glyph is drawn at.
void leastErrors(const ShapeGlyphTables& glyphs, const double* columnInk, const double* columnEnergy, int64_t columns,
                 const float* stretch, int32_t x0, int32_t m, int32_t kept, const ShapeStretchTables& out) {
  const int32_t stateShift = glyphs.stateShift;
  const int32_t statesPerPixel = kShapePhases >> stateShift;
  const size_t rowStates = out.rowStates;
  // The sums up to the cells' starts reach a run of whole-pixel advances
  // further right, where they are its cells' ends too.
  constexpr int32_t kReuse = 32;
  double inkAt[kShapePhases][kShapeStretch + kReuse];
  double energyAt[kShapePhases][kShapeStretch + kReuse];
  double inkEnd[kShapeStretch];
  double energyEnd[kShapeStretch];
  float cell[kShapePhases][kShapeStretch] = {};
  const auto drawnAt = [x0](int32_t phase) {
    return int64_t{x0} * kAdvanceUnitsPerPixel + int64_t{phase} * kShapeQuarter;
  };
  const int32_t phaseStep = 1 << stateShift;  // the phases pens are drawn at
  for (int32_t phase = 0; phase < kShapePhases; phase += phaseStep) {
    prefixAt(drawnAt(phase), columnInk, columns, m + kReuse, inkAt[phase]);
    prefixAt(drawnAt(phase), columnEnergy, columns, m + kReuse, energyAt[phase]);
  }
  for (int32_t r = 0; r < glyphs.runCount; ++r) {
    const ShapeRun& run = glyphs.runs[r];
    // This run's row of the tables, from the stretch's first position.
    const size_t table = static_cast<size_t>(r) * rowStates + static_cast<size_t>(kept * statesPerPixel);
    const int64_t wholeAdvance = run.advance / kAdvanceUnitsPerPixel;
    const bool reused = run.advance % kAdvanceUnitsPerPixel == 0 && wholeAdvance <= kReuse;
    for (int32_t phase = 0; phase < kShapePhases; phase += phaseStep) {
      const double* inkTo = inkEnd;
      const double* energyTo = energyEnd;
      if (reused) {
        inkTo = inkAt[phase] + wholeAdvance;
        energyTo = energyAt[phase] + wholeAdvance;
      } else {
        prefixAt(drawnAt(phase) + run.advance, columnInk, columns, m, inkEnd);
        prefixAt(drawnAt(phase) + run.advance, columnEnergy, columns, m, energyEnd);
      }
      double* energy = out.cellEnergy + table + static_cast<size_t>(phase >> stateShift);
      for (int32_t t = 0; t < m; ++t) {
        cell[phase][t] = static_cast<float>(glyphs.densest * (inkTo[t] - inkAt[phase][t]));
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
      static_assert(kShapeStretch % (kGroup * kLanes) == 0);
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
          const float* here = stretch + static_cast<ptrdiff_t>(slot) * kShapeStretchPitch + t0;
          const float twiceInkTone = glyphs.twiceInkTone[slot];
          for (int32_t g = 0; g < kGroup; ++g) {
            Floats atPen;
            Floats right;
            std::memcpy(&atPen, here + g * kLanes, sizeof atPen);
            std::memcpy(&right, here + g * kLanes + 1, sizeof right);
            for (int32_t phase = 0; phase < kShapePhases; phase += kStep) {
              const Floats value = shapeGlyphPart(glyphs.fixed[phase][slot], twiceInkTone, cells[g][phase],
                                                  shapeTwiceCross(phase, atPen, right));
              const auto lower = value < best[g][phase];
              best[g][phase] = lower ? value : best[g][phase];
              bestSlot[g][phase] = lower ? slot : bestSlot[g][phase];
            }
          }
        }
        for (int32_t g = 0; g < kGroup; ++g) {
          Floats least[kShapePhases] = {};
          for (int32_t phase = 0; phase < kShapePhases; phase += kStep) {
            least[phase] = shapeWithCellPart(best[g][phase], run.toneScale, cells[g][phase]);
          }
          const size_t at = table + static_cast<size_t>((t0 + g * kLanes) * (kShapePhases / kStep));
          storeStates<kStep>(least, out.least + at);
          storeStates<kStep>(bestSlot[g], out.leastSlot + at);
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

// Each state's cost from its ways in, the first of equal costs kept as a
// program pushing each state's steps forward keeps it; the states side by
// side come only from states before them.
int64_t pullLanes(const ShapePull& pull, int64_t s, int64_t end) {
  using Doubles = double __attribute__((vector_size(kShapePullLanes * sizeof(double))));
  using Longs = int64_t __attribute__((vector_size(kShapePullLanes * sizeof(int64_t))));
  using Units = uint64_t __attribute__((vector_size(kShapePullLanes * sizeof(uint64_t))));
  static_assert(kShapePullLanes == 4, "the lanes' states are written out below");
  const int32_t bits = pull.stateBits;
  const int64_t half = int64_t{1} << (bits - 1);
  const Doubles infinity = Doubles{} + kInfinity;
  const auto at = [&](int64_t b) { return static_cast<size_t>(b - pull.tableStart); };
  for (; s + kShapePullLanes <= end; s += kShapePullLanes) {
    const Longs here = Longs{0, 1, 2, 3} + s;
    Doubles best = infinity;
    Longs bestWay = Longs{} - 1;
    for (int32_t w = 0; w < pull.wayCount; ++w) {
      const ShapeWayIn& way = pull.ways[w];
      const int64_t b = s - way.distance;
      const size_t i = static_cast<size_t>(way.run) * pull.rowStates + at(b);
      Doubles from;
      Doubles energy;
      std::memcpy(&from, pull.costs + b, sizeof from);
      std::memcpy(&energy, pull.cellEnergy + i, sizeof energy);
      const float* least = pull.least + i;
      Doubles cost = from + Doubles{least[0], least[1], least[2], least[3]} + energy;
      if (way.offLattice) {
        Units pen;
        std::memcpy(&pen, pull.pens + b, sizeof pen);
        const Units lands = (pen + static_cast<uint64_t>(way.advance + half)) >> bits;
        cost = reinterpret_cast<Longs>(lands) == here ? cost : infinity;
      }
      const Longs lower = cost < best;
      best = lower ? cost : best;
      bestWay = lower ? Longs{} + static_cast<int64_t>(w) : bestWay;
    }
    std::memcpy(pull.costs + s, &best, sizeof best);
    for (int32_t k = 0; k < kShapePullLanes; ++k) {
      if (bestWay[k] < 0) continue;
      const ShapeWayIn& way = pull.ways[bestWay[k]];
      const int64_t b = s + k - way.distance;
      pull.pens[s + k] = pull.pens[b] + way.advance;
      pull.glyph[s + k] = pull.leastSlot[static_cast<size_t>(way.run) * pull.rowStates + at(b)];
    }
  }
  return s;
}

}  // namespace

const ShapeKernels& TEXTORIL_SHAPE_KERNELS_GETTER() {
  static const ShapeKernels kernels{TEXTORIL_SHAPE_KERNELS_COPY, blurAcross, blurDown, correlateStretch,
                                    leastErrors, pullLanes};
  return kernels;
}

}  // namespace textoril
