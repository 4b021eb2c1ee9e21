#include "engine/shape_program.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace textoril {
namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();

}  // namespace

ShapeProgram::ShapeProgram(const std::vector<ShapeRun>& runs, bool mayPull, const ShapeKernels& kernels)
    : kernels_(&kernels) {
  for (size_t r = 0; r < runs.size(); ++r) {
    runAdvance_.push_back(runs[r].advance);
    slotRun_.resize(static_cast<size_t>(runs[r].end), static_cast<int32_t>(r));
  }
  // Advances off the quarter-pixel lattice make the layout keep one path per
  // state anyway; then one state per half pixel (the pen's quarter is the
  // kept path's) halves the work. Whole pixels would halve it again but cost
  // the coarse tones (bench/quality). Each step must still reach a later state.
  const bool quarterAligned = std::all_of(runs.begin(), runs.end(), [](const ShapeRun& run) {
    return run.advance % kShapeQuarter == 0;
  });
  const bool halfSteps = std::all_of(runs.begin(), runs.end(), [](const ShapeRun& run) {
    return run.advance >= 2 * kShapeQuarter;
  });
  stateShift_ = !quarterAligned && halfSteps ? 1 : 0;

  // The ways into a state, when every glyph steps far enough for states
  // side by side to come only from states before them.
  const int64_t stateUnits = int64_t{1} << stateBits();
  int64_t fewest = std::numeric_limits<int64_t>::max();
  int64_t most = 0;
  for (const ShapeRun& run : runs) {
    fewest = std::min(fewest, run.advance / stateUnits);
    most = std::max(most, (run.advance + stateUnits - 1) / stateUnits);
  }
  const int64_t keep = most / statesPerPixel() + 4;
  if (mayPull && !runs.empty() && fewest >= kShapePullLanes && keep <= kShapeStretch / 2) {
    keptPositions_ = static_cast<int32_t>(keep);
    for (size_t r = 0; r < runs.size(); ++r) {
      const int64_t advance = runs[r].advance;
      const auto distance = static_cast<int32_t>(advance / stateUnits);
      const bool offLattice = advance % stateUnits != 0;
      waysIn_.push_back(ShapeWayIn{distance, static_cast<int32_t>(r), advance, offLattice});
      if (offLattice) waysIn_.push_back(ShapeWayIn{distance + 1, static_cast<int32_t>(r), advance, true});
    }
    std::sort(waysIn_.begin(), waysIn_.end(), [](const ShapeWayIn& a, const ShapeWayIn& b) {
      return a.distance != b.distance ? a.distance > b.distance : a.run < b.run;
    });
  }
}

// Each state in order pushes its steps forward: every run's least glyph to
// the state its pen lands in.
void ShapeProgram::pushStates(int32_t positions, size_t states, int64_t last, const ShapeLineSource& source,
                              ShapeProgramScratch& scratch) const {
  double* const costs = scratch.cost.data();
  int64_t* const pens = scratch.pen.data();
  int32_t* const glyph = scratch.glyph.data();
  const int32_t bits = stateBits();
  const int64_t half = stateHalf();
  const size_t runCount = runAdvance_.size();
  const size_t rowStates = windowStates(0);
  const auto statesPerPixel = static_cast<size_t>(this->statesPerPixel());
  const float* least = nullptr;
  const double* cellEnergy = nullptr;
  const int32_t* leastSlot = nullptr;
  // The states in order: a state's pen lies at or right of the one before,
  // so the tables of errors are worked out a stretch of pen positions at a
  // time as the pens reach it.
  constexpr int32_t kPositions = kShapeStretchPositions;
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
      source.fillTables(x0, m, 0, scratch);
      least = scratch.least.data();
      cellEnergy = scratch.cellEnergy.data();
      leastSlot = scratch.leastSlot.data();
    }
    const size_t at = static_cast<size_t>(x - x0) * statesPerPixel + (phase >> stateShift_);
    for (size_t r = 0; r < runCount; ++r) {
      const int64_t next = pen + runAdvance_[r];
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
// States side by side come only from states before them, so
// kShapePullLanes of them are worked out at once; the first few (whose ways
// in start before the line) and the last few (where a pen may pass the
// line's last) one by one, with those checks.
void ShapeProgram::pullStates(int32_t positions, size_t states, int64_t last, const ShapeLineSource& source,
                              ShapeProgramScratch& scratch) const {
  double* const costs = scratch.cost.data();
  int64_t* const pens = scratch.pen.data();
  int32_t* const glyph = scratch.glyph.data();
  const int32_t bits = stateBits();
  const int64_t half = stateHalf();
  const int64_t statesPerPixel = this->statesPerPixel();
  const int64_t fewest = waysIn_.back().distance;
  const int64_t most = waysIn_.front().distance;

  // The tables over positions [x0 - kept, x0 + m): the kept ones from the
  // stretch before, for ways in that start there.
  constexpr int32_t kPositions = kShapeStretchPositions;
  const int32_t kept = keptPositions_;
  const size_t rowStates = windowStates(kept);
  int32_t x0 = 0;
  int32_t m = 0;
  const auto reach = [&](int64_t x) {
    while (x >= x0 + m) {
      if (m > 0) {
        const auto from = static_cast<size_t>(kPositions * statesPerPixel);
        const auto count = static_cast<size_t>(kept * statesPerPixel);
        for (size_t r = 0; r < runAdvance_.size(); ++r) {
          const size_t row = r * rowStates;
          std::memmove(scratch.least.data() + row, scratch.least.data() + row + from, count * sizeof(float));
          std::memmove(scratch.leastSlot.data() + row, scratch.leastSlot.data() + row + from, count * sizeof(int32_t));
          std::memmove(scratch.cellEnergy.data() + row, scratch.cellEnergy.data() + row + from, count * sizeof(double));
        }
        x0 += kPositions;
      }
      m = std::min(kPositions, positions - x0);
      source.fillTables(x0, m, kept, scratch);
    }
  };
  // A state's index in the tables.
  const auto at = [&](int64_t b) { return static_cast<size_t>(b - (x0 - kept) * statesPerPixel); };

  const auto pullOne = [&](int64_t s) {
    reach((s - fewest) / statesPerPixel);
    double best = kInfinity;
    const ShapeWayIn* bestWay = nullptr;
    for (const ShapeWayIn& way : waysIn_) {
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
  while (s + kShapePullLanes <= withinLast) {
    reach((s + kShapePullLanes - 1 - fewest) / statesPerPixel);
    // The groups whose ways in all lie in these tables.
    const int64_t end = std::min<int64_t>(withinLast, (x0 + m) * statesPerPixel + fewest);
    ShapePull pull{waysIn_.data(),          static_cast<int32_t>(waysIn_.size()),
                   costs,                   pens,
                   glyph,                   scratch.least.data(),
                   scratch.leastSlot.data(), scratch.cellEnergy.data(),
                   rowStates,               (x0 - kept) * statesPerPixel,
                   bits};
    s = kernels_->pullLanes(pull, s, end);
  }
  for (; s < static_cast<int64_t>(states); ++s) pullOne(s);
}

double ShapeProgram::solve(int32_t positions, int64_t first, int64_t last, const ShapeLineSource& source,
                           ShapeProgramScratch& scratch) const {
  scratch.path.clear();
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
  const int32_t* const glyph = scratch.glyph.data();
  costs[0] = 0.0;
  pens[0] = 0;
  if (!waysIn_.empty()) {
    pullStates(positions, states, last, source, scratch);
  } else {
    pushStates(positions, states, last, source, scratch);
  }
  // The end: within [first, last], the rest of the band blank.
  double best = kInfinity;
  size_t end = 0;
  for (size_t b = stateOf(std::max<int64_t>(first, 0)); b < states; ++b) {
    if (costs[b] == kInfinity) continue;
    const int64_t pen = pens[b];
    if (pen < first || pen > last) continue;
    const double total = source.withEnd(costs[b], pen);
    if (total < best) {
      best = total;
      end = b;
    }
  }
  if (best == kInfinity) return best;
  // Each state's way in came from the state of its pen less the glyph's advance.
  for (size_t b = end; b != 0;) {
    const int32_t slot = glyph[b];
    scratch.path.push_back(slot);
    b = stateOf(pens[b] - runAdvance_[static_cast<size_t>(slotRun_[static_cast<size_t>(slot)])]);
  }
  std::reverse(scratch.path.begin(), scratch.path.end());
  return best;
}

}  // namespace textoril
