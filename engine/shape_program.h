// The shape layout's dynamic program over one line's pen positions: its
// states, the ways into them, the line's end and the path back. What a
// glyph costs at a position comes from the tables a ShapeLineSource writes
// a stretch of positions at a time.
//
// The states are the pen positions, one per quarter pixel, and a glyph is
// drawn at its state's quarter pixel: a state keeps the exact pen position
// of its cheapest path, so every sum of advances is the table's exact sum.
// With advances on the quarter-pixel lattice this is exact. With finer
// advances two paths into one state differ by less than a state and the
// cheaper one is kept; there, if no advance is below half a pixel, a state
// is half a pixel and glyphs are drawn at the half pixel nearest their pen
// (drawnQuarter), which halves the work: only two pen phases are ever drawn.
//
// The program takes the states in order. Each either pushes its steps to the
// states its glyphs end in, or, where every glyph steps at least
// kShapePullLanes states, pulls its own cost from the states its glyphs can
// start at (one per advance on the states' lattice, two off it), several
// states at once; both keep the first of equal costs in the same order, so
// they give the same bits.
#pragma once

#include <bit>
#include <cstdint>
#include <vector>

#include "engine/shape_kernels.h"

namespace textoril {

// The tables and states of one line, reused from line to line.
struct ShapeProgramScratch {
  // [run][state]: the run's least glyph error from the state's drawn
  // position, its lowest slot with it, and the picture's own error in its
  // cell; over the stretch of positions worked out, after those kept from
  // the stretch before.
  std::vector<float> least;
  std::vector<int32_t> leastSlot;
  std::vector<double> cellEnergy;
  std::vector<double> cost;
  std::vector<int64_t> pen;
  std::vector<int32_t> glyph;  // slot of the last glyph
  std::vector<int32_t> path;   // slots of the cheapest path, first glyph first
};

// What the program asks of a line.
class ShapeLineSource {
 public:
  // Writes the tables (least, leastSlot, cellEnergy: windowStates(kept)
  // states per run) of positions x0 .. x0 + m - 1 after `kept` positions.
  virtual void fillTables(int32_t x0, int32_t m, int32_t kept, ShapeProgramScratch& scratch) const = 0;
  // The cost of a line whose glyphs cost `cost` and end with the pen at
  // `pen`: the blank rest of the band added.
  virtual double withEnd(double cost, int64_t pen) const = 0;

 protected:
  ~ShapeLineSource() = default;
};

class ShapeProgram {
 public:
  ShapeProgram() = default;
  // `runs` by increasing advance, each at least a quarter pixel, pulled
  // with `kernels`. With `mayPull` false every state pushes its steps.
  ShapeProgram(const std::vector<ShapeRun>& runs, bool mayPull, const ShapeKernels& kernels);

  int32_t stateShift() const { return stateShift_; }  // states per quarter pixel (0) or per half pixel (1)
  // The quarter pixel a glyph with its pen at `units` is drawn at: the
  // nearest one on the states' lattice.
  // REQUIRES: units >= 0.
  int64_t drawnQuarter(int64_t units) const { return ((units + stateHalf()) >> stateBits()) << stateShift_; }
  // States in a row of the tables: `kept` positions and a stretch.
  size_t windowStates(int32_t kept) const {
    return static_cast<size_t>(kept + kShapeStretch) * static_cast<size_t>(statesPerPixel());
  }
  bool pulls() const { return !waysIn_.empty(); }

  // The cheapest line whose pen ends in [first, last] (units), its glyphs'
  // slots in scratch.path, and its cost with the source's end (withEnd); infinity
  // (and no path) where none ends there. `positions` pen positions have tables.
  double solve(int32_t positions, int64_t first, int64_t last, const ShapeLineSource& source,
               ShapeProgramScratch& scratch) const;

 private:
  static_assert((kShapeQuarter & (kShapeQuarter - 1)) == 0, "a quarter pixel is a power of two units");
  static constexpr int32_t kQuarterBits = std::countr_zero(static_cast<uint32_t>(kShapeQuarter));
  // A state is 2^stateBits() units; stateHalf() is half of one.
  int32_t stateBits() const { return kQuarterBits + stateShift_; }
  int64_t stateHalf() const { return int64_t{1} << (stateBits() - 1); }
  int32_t statesPerPixel() const { return kShapePhases >> stateShift_; }
  size_t stateOf(int64_t units) const { return static_cast<size_t>(drawnQuarter(units) >> stateShift_); }

  // The costs, pens and glyphs of states 1 .. states - 1 (state 0 the
  // line's start): each state's steps pushed forward, or each state's cost
  // pulled from its ways in, several states side by side.
  void pushStates(int32_t positions, size_t states, int64_t last, const ShapeLineSource& source,
                  ShapeProgramScratch& scratch) const;
  void pullStates(int32_t positions, size_t states, int64_t last, const ShapeLineSource& source,
                  ShapeProgramScratch& scratch) const;

  std::vector<int64_t> runAdvance_;
  std::vector<int32_t> slotRun_;
  int32_t stateShift_ = 0;
  // Empty where some glyph steps fewer than kShapePullLanes states, or the
  // widest more than a stretch can keep: then each state's steps are pushed
  // forward instead.
  std::vector<ShapeWayIn> waysIn_;
  int32_t keptPositions_ = 0;  // positions of a stretch kept for the next: the longest way in, and room
  const ShapeKernels* kernels_ = nullptr;
};

}  // namespace textoril
