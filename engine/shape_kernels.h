// The shape layout's inner loops as small pure functions over plain arrays:
// the blur, the correlation of glyphs with a band, each run's least glyph
// error, and pulling states' costs four at a time. Each is built once per
// instruction set (shape_kernels_generic.cpp, _avx2.cpp, _avx512.cpp, all
// from shape_kernels_body.h) and one copy is chosen once per process; every
// copy gives the same bits, as each element is computed as its own float or
// double (no fused multiply-adds, see CMakeLists.txt).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "engine/line_renderer.h"

namespace textoril {

// The pen is drawn at the nearest quarter pixel: four drawings per glyph.
inline constexpr int32_t kShapePhases = 4;
inline constexpr int32_t kShapeQuarter = kAdvanceUnitsPerPixel / kShapePhases;

// Pen positions worked out together, and the floats between two slots' rows
// of correlations (room for a whole vector past the last).
inline constexpr int32_t kShapeStretch = 64;
inline constexpr int32_t kShapeStretchPitch = kShapeStretch + 16;
// The pen positions whose tables one stretch works out: each needs the
// correlation one further right, so the correlations stay whole vectors.
inline constexpr int32_t kShapeStretchPositions = kShapeStretch - 1;
// States pulled side by side: no glyph may step fewer states than this.
inline constexpr int32_t kShapePullLanes = 4;

// A phase-0 drawing as vertical runs of one coverage value: its correlation
// with a band is a sum of differences of column sums.
struct ShapeStroke {
  int32_t column = 0;  // px right of the pen's whole pixel
  int32_t top = 0;     // band rows [top, bottom), margins included
  int32_t bottom = 0;
  float coverage = 0.0f;
  // Where its column's difference of sums starts in a stretch's table of
  // them: one row per distinct [top, bottom), from column strokeLeft on.
  int32_t offset = 0;
};
struct ShapeStrokeRows {
  int32_t top = 0;
  int32_t bottom = 0;
};

// Candidates with one advance share their cells' target ink and tone
// weight; the slots hold them in runs of one advance each, by increasing
// advance.
struct ShapeRun {
  int64_t advance = 0;
  int32_t first = 0;  // slot
  int32_t end = 0;
  float toneScale = 0.0f;  // tone weight / cell area
};

// What the kernels read of a layout's glyphs, fixed once it is built.
struct ShapeGlyphTables {
  const ShapeStroke* strokes = nullptr;  // slot s's are [strokeBegin[s], strokeBegin[s + 1])
  const int32_t* strokeBegin = nullptr;
  int32_t slotCount = 0;
  const ShapeStrokeRows* strokeRows = nullptr;  // the distinct [top, bottom)
  int32_t strokeRowCount = 0;
  int32_t strokeLeft = 0;   // the leftmost stroke column
  int32_t strokePitch = 0;  // floats per row of the differences
  const ShapeRun* runs = nullptr;
  int32_t runCount = 0;
  // Per slot: 2 x its ink x its run's tone scale, and per phase its ink^2 x
  // the tone scale + its own term (see shapeGlyphPart).
  const float* twiceInkTone = nullptr;
  const float* fixed[kShapePhases] = {};
  int32_t stateShift = 0;  // states per quarter pixel (0) or per half pixel (1)
  double densest = 0.0;    // mean ink of the densest candidate's cell
};

// A band's column sums as correlateStretch reads them: row r of w floats
// holds the band's blurred rows above r summed (r = 0 .. height).
struct ShapeColumnSums {
  const float* sums = nullptr;
  int32_t w = 0;             // band width, margins included
  int32_t columnMargin = 0;  // the band's first column of the picture
};

// The tables the dynamic program reads for one stretch of pen positions, per
// run a row of rowStates states (`kept` positions from the stretch before,
// then the stretch's).
struct ShapeStretchTables {
  float* least = nullptr;       // the run's least glyph error from the state's drawn position
  int32_t* leastSlot = nullptr;  // its lowest slot with it
  double* cellEnergy = nullptr;  // the picture's own error in its cell
  size_t rowStates = 0;
};

// A state's ways in: a run whose glyphs end there, from the state `distance`
// states back (a run off the states' lattice has two, each taken only where
// its pen lands in the state), in the order a program pushing each state's
// steps forward would try them: from the earliest state, then by run.
struct ShapeWayIn {
  int32_t distance = 0;
  int32_t run = 0;
  int64_t advance = 0;
  bool offLattice = false;
};

// What pulling states reads and writes: the states' costs, pens and last
// glyphs, and a stretch's tables whose first state is state `tableStart`.
struct ShapePull {
  const ShapeWayIn* ways = nullptr;
  int32_t wayCount = 0;
  double* costs = nullptr;
  int64_t* pens = nullptr;
  int32_t* glyph = nullptr;
  const float* least = nullptr;
  const int32_t* leastSlot = nullptr;
  const double* cellEnergy = nullptr;
  size_t rowStates = 0;
  int64_t tableStart = 0;
  int32_t stateBits = 0;  // a state is 2^stateBits units
};

enum class ShapeKernelCopy : int32_t { generic, avx2, avx512 };

struct ShapeKernels {
  ShapeKernelCopy copy = ShapeKernelCopy::generic;
  // One row of w values blurred across with the 2 x reach + 1 taps of
  // `kernel`, zero outside the row; each value its taps added in order.
  void (*blurAcross)(const float* row, int32_t w, const float* kernel, int32_t reach, float* dst) = nullptr;
  // One row blurred down from the rows blurred across: rows[k] the row k -
  // reach away, null outside the plane (all null: zeros).
  void (*blurDown)(const float* const* rows, int32_t w, const float* kernel, int32_t reach, float* dst) = nullptr;
  // stretch[slot x kShapeStretchPitch + t] = <the slot's phase-0 drawing,
  // blurred band> with the pen's whole pixel at x0 + t, t < n (n <=
  // kShapeStretch); `differences` holds strokeRowCount x strokePitch floats.
  void (*correlateStretch)(const ShapeGlyphTables& glyphs, const ShapeColumnSums& band, int32_t x0, int32_t n,
                           float* differences, float* stretch) = nullptr;
  // For pen positions x0 + t (t < m) at each phase drawn at, every run's
  // least glyph error there and the picture's own error in its cells, from
  // the correlations and the band's prefix sums of target ink and own error
  // (columns + 1 each).
  void (*leastErrors)(const ShapeGlyphTables& glyphs, const double* columnInk, const double* columnEnergy,
                      int64_t columns, const float* stretch, int32_t x0, int32_t m, int32_t kept,
                      const ShapeStretchTables& out) = nullptr;
  // States s, s + 1, ... pulled kShapePullLanes at a time while a whole group
  // lies before `end`; returns the first state not pulled. Every way in of
  // those states must lie in the tables, and every pen landing in them at or
  // before the line's last.
  int64_t (*pullLanes)(const ShapePull& pull, int64_t s, int64_t end) = nullptr;
};

// The copies built in and usable on this processor, generic first.
std::vector<ShapeKernelCopy> availableShapeKernelCopies();
// The kernels of one copy; null where it is not available.
const ShapeKernels* shapeKernelsOf(ShapeKernelCopy copy);
// The copy layouts use unless told otherwise: chosen once, the widest the
// processor has, or the one TEXTORIL_SHAPE_KERNELS names (generic, avx2 or
// avx512; where that one is not available, the widest below it).
const ShapeKernels& defaultShapeKernels();
std::string_view shapeKernelCopyName(ShapeKernelCopy copy);

}  // namespace textoril
