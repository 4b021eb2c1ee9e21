// Laying each text line out glyph by glyph so that its drawing follows the
// picture's shapes, not only its tones. The picture arrives in block pixels
// (the text's own pixels: a line is lineHeight rows of it), the glyphs as
// plain coverage arrays drawn at the four quarter-pixel pen phases, and each
// line is solved on its own by dynamic programming over pen positions.
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "engine/engine.h"
#include "engine/image_preparation.h"
#include "engine/line_renderer.h"

namespace textoril {

// The pen is drawn at the nearest quarter pixel: four drawings per glyph.
inline constexpr int32_t kShapePhases = 4;
inline constexpr int32_t kShapeQuarter = kAdvanceUnitsPerPixel / kShapePhases;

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

struct ShapeCandidate {
  int32_t code = 0;     // 8-bit code written for it
  int32_t advance = 0;  // the table's advance, 1/kAdvanceUnitsPerPixel px
  std::array<ShapeDrawing, kShapePhases> drawings;  // index: pen phase
};

// How the error of a line is counted (see ShapeLayout). Chosen with the
// quality benchmark (bench/quality/photos_vs_peer.sh, six photos, three
// fonts): the cell tone alone is the font ramp again; the squared error of
// the drawing against the picture after a slight blur (shape) is what puts
// strokes where the picture's edges and lines are, and it raised SSIM at
// both scales, most at 4 px samples, the less blurred the better down to
// about a third of a pixel. The high-pass detail term added nothing on top of
// it (and with its own part counted whole it turned light, flat areas blank),
// so it is off.
struct ShapeWeights {
  double tone = 1.0;         // squared error of each cell's mean ink
  double detail = 0.0;       // squared error of the high-pass part, at full contrast
  double detailSigma = 1.0;  // px: what the high-pass keeps is finer than this blur
  // How much of the drawing's own detail energy counts: 1 is the squared
  // error itself; less leaves the amount of ink to the other terms.
  double detailSelf = 0.0;
  // Squared error after a Gaussian blur of shapeSigma, the picture at the
  // glyphs' density (the densest candidate for black): where in the line
  // the ink goes, at the scale of a glyph's strokes.
  double shape = 1.5;
  double shapeSigma = 0.35;  // px
};

// Everything a shape conversion needs from the font, made once per font.
struct ShapeGlyphSet {
  std::vector<ShapeCandidate> candidates;  // the charset's glyphs and the blank
  int32_t lineHeight = 0;                  // px
  // The cell the block's size is measured in (the font ramp's narrowed
  // maxAdvance): a picture of C cells across becomes ceil(C x cellAdvance)
  // block pixels wide and R cells down R x lineHeight rows.
  int32_t cellAdvance = 0;
  ShapeWeights weights;
};

// The block-pixel size of a picture whose cell grid is `cells`: each side
// kept within 1..kMaxWorkImageSide.
PictureSize shapeBlockSize(PictureSize cells, const ShapeGlyphSet& glyphs);

// Lays lines out. Built once per conversion from the set and the settings;
// immutable after construction, so workers share one instance.
//
// The error of a line against its band of the picture (lineHeight rows of
// block pixels, the target ink of each pixel from its brightness value v as
// the font ramp takes it: 1 - tone(v) on the S-curve of inkRampTone, times the
// densest candidate's mean ink, so black asks for the densest glyph):
//  - tone: for each glyph's cell (from where it is drawn, one advance wide,
//    the line's height) (mean ink of the glyph - mean target ink)^2 x cell
//    area, and the same for the blank rest of the band after the line's end;
//  - detail: ||(1 - blur) (drawing - target at full contrast)||^2, i.e. the
//    part finer than a Gaussian blur of detailSigma, where the strokes and
//    the picture's edges are (the drawing's own part weighted by detailSelf);
//  - shape: ||blur (drawing - target)||^2 with a Gaussian of shapeSigma.
// Each term is weighted as the set's weights say. The glyphs' drawings are
// taken as not overlapping, so the error is a sum over glyphs: the cross term
// of a glyph with the picture is one correlation with the filtered band
// (which also covers the rows above and below, where glyphs reach), its own
// term is fixed per drawing. The densest candidate's mean ink stands for
// black, so a black band asks for it in every cell.
//
// The cross term of a glyph drawn at a quarter-pixel phase f (0, 1/4, 1/2,
// 3/4 px) is taken from its whole-pixel drawing spread linearly over the two
// columns each of its pixels then covers (what a stored bitmap drawn at a
// fractional pen is, and close to a shifted outline's coverage): (1 - f) x
// its correlation at the pen's whole pixel + f x the one a pixel right. So
// one correlation per glyph and pixel serves every phase; the own term
// is the real drawing's at each phase. Each glyph's error is counted in
// float (the line's sum in double), the same way for the layout and for
// layoutError.
//
// The line's pen positions are the dynamic program's states, one per quarter
// pixel, and a glyph is drawn at its state's quarter pixel: a state keeps
// the exact pen position of its cheapest path, so every sum of advances is
// the table's exact sum. With advances on the quarter-pixel lattice this is
// exact. With finer advances two paths into one state differ by less than a
// state and the cheaper one is kept; there, if no advance is below half a
// pixel, a state is half a pixel and glyphs are drawn at the half pixel
// nearest their pen (drawnQuarter), which halves the work: only two pen
// phases are ever drawn. Each cell also counts the picture's own part of the
// error in its columns (a constant for every whole line, so it changes no
// optimum): an error is then what the glyphs leave over, and paths that came
// different distances into one state compare fairly. A line ends within half
// the widest candidate of the band's width in whole pixels.
//
// The program takes the states in order. Each either pushes its steps to the
// states its glyphs end in, or, where every glyph steps at least kPullLanes
// states, pulls its own cost from the states its glyphs can start at (one
// per advance on the states' lattice, two off it), several states at once;
// both keep the first of equal costs in the same order, so they give the
// same bits.
class ShapeLayout {
 public:
  // Other charset choices than 0 and 1 make empty lines, as the fixed ramps do.
  // REQUIRES: `glyphs` outlives the layout.
  ShapeLayout(const ShapeGlyphSet& glyphs, const ConversionSettings& settings);

  // Lines in a grid, or a block `height` rows high: its height / lineHeight.
  int32_t lineCount(const PixelGrid& grid) const { return lineCount(grid.height); }
  int32_t lineCount(int32_t height) const { return lineHeight_ > 0 ? height / lineHeight_ : 0; }

  // Working memory of one worker, reused from line to line.
  struct Scratch {
    // Band rows with margins, full-contrast target ink: all of them when the
    // detail term counts, else the last few filled.
    std::vector<float> target;
    std::vector<float> filtered;  // the detail filter applied to them
    std::vector<float> work;      // rows blurred across
    std::vector<float> once;      // rows blurred (one when only the shape term counts)
    std::vector<double> columnInk;  // prefix sums of the band's target ink per column
    std::vector<double> columnEnergy;  // prefix sums of the picture's own part of the error per column
    std::vector<float> columnSums;  // the filtered band summed down each column, row by row
    std::vector<float> differences; // a stretch's differences of those sums, per stroke rows
    std::vector<float> stretch;     // [slot][pen position in the stretch]: correlations
    // [run][state]: the run's least glyph error from the state's drawn
    // position, its lowest slot with it, and the picture's own error in its
    // cell; over the stretch of positions worked out, after those kept from
    // the stretch before.
    std::vector<float> least;
    std::vector<int32_t> leastSlot;
    std::vector<double> cellEnergy;
    std::vector<double> cost;
    std::vector<int64_t> pen;
    std::vector<int32_t> glyph;     // slot of the last glyph
    std::vector<int32_t> path;
  };

  // Appends line `line`'s characters (trailing blanks cut when the settings
  // trim), then "\r\n". May throw std::bad_alloc.
  void renderLine(const PixelGrid& grid, int32_t line, std::string& text, Scratch& scratch) const;

  // The rows of a block `height` rows high that line `line`'s band reads:
  // [first, second), the line's own and the margins its glyphs and filters
  // reach into.
  std::pair<int32_t, int32_t> bandRows(int32_t line, int32_t height) const;
  // renderLine with only those rows at hand, as pixel bytes (the first three
  // of each pixel its channels), rows[i] the i-th of bandRows; with
  // `inverted` every channel taken as 255 - value, as PixelGrid's inverted
  // tones. For a line laid out while the rest of the block is still to
  // come; the same bytes.
  void renderLine(const uint8_t* const* rows, int32_t bytesPerPixel, bool inverted, int32_t width, int32_t height,
                  int32_t line, std::string& text, Scratch& scratch) const;

  // The codes of the cheapest layout of a band whose full-contrast target
  // ink (0 white .. 1 black per block pixel, lineHeight rows x width, top row
  // first; white around it) is given directly, and its error; for tests and
  // benchmarks.
  std::vector<int32_t> layoutTarget(const std::vector<float>& targetInk, int32_t width, Scratch& scratch,
                                    double* error = nullptr) const;

  // The error layoutTarget minimises, of a given sequence of candidates'
  // codes (each code must be a candidate's).
  double layoutError(const std::vector<float>& targetInk, int32_t width, const std::vector<int32_t>& codes) const;

  // The target width of a line of a band `width` block pixels wide, and how
  // far a line may end from it (half the widest candidate), in units.
  int64_t targetUnits(int32_t width) const { return int64_t{width} * kAdvanceUnitsPerPixel; }
  int64_t endTolerance() const { return widest_ / 2; }

 private:
  struct Candidate {
    int32_t code = 0;
    int64_t advance = 0;
    double ink = 0.0;                              // coverage sum at phase 0
    // The drawing's own terms, weighted: detail <drawing, H drawing> and
    // shape <drawing, B B drawing>, at the phases glyphs are drawn at (0 at others).
    std::array<double, kShapePhases> self{};
    const ShapeCandidate* source = nullptr;
  };
  // Candidates with one advance share their cells' target ink and tone
  // weight; the slots hold them in runs of one advance each, by increasing
  // advance.
  struct Run {
    int64_t advance = 0;
    int32_t first = 0;  // slot
    int32_t end = 0;
    float toneScale = 0.0f;  // tone weight / cell area
  };

  // Row y of the band's full-contrast target ink (with margin rows and
  // columns) from the block's rows (bandRows), or from a given band.
  template <typename SumAt>
  void fillRow(int32_t width, int32_t height, int32_t line, int32_t y, const SumAt& sumAt, float* band) const;
  void targetRow(const std::vector<float>& targetInk, int32_t width, int32_t y, float* band) const;
  // Everything the program reads of the band (columnSums, columnInk,
  // columnEnergy) from its rows as `fillRow(y, row)` writes them.
  template <typename FillRow>
  void prepareBand(int32_t width, Scratch& scratch, const FillRow& fillRow) const;
  // Lays out the prepared band and appends the line's characters.
  void layOutBand(int32_t width, std::string& text, Scratch& scratch) const;
  // prepareBand's work over the whole band in scratch.target, for any weights.
  void filterBand(int32_t width, Scratch& scratch) const;
  void correlateStretch(int32_t width, int32_t x0, int32_t n, Scratch& scratch) const;
  // Writes the tables of positions x0 .. x0 + m - 1 after `kept` positions.
  void leastErrors(int32_t x0, int32_t m, int32_t kept, Scratch& scratch) const;
  // States in a row of the tables: `kept` positions and a stretch.
  size_t windowStates(int32_t kept) const {
    return static_cast<size_t>(kept + kStretch) * static_cast<size_t>(statesPerPixel());
  }
  // Pen positions worked out together, and the floats between two slots' rows of them.
  static constexpr int32_t kStretch = 64;
  static constexpr int32_t kStretchPitch = kStretch + 16;
  // The pen positions whose tables one stretch works out: each needs the
  // correlation one further right, so the correlations stay whole vectors.
  static constexpr int32_t kStretchPositions = kStretch - 1;
  double toneCost(const Scratch& scratch, int64_t from, int64_t to, double ink) const;
  // Pen positions whose whole pixel has a correlation; one more column is kept for the phases.
  int32_t positionCount(int32_t width) const {
    return width + static_cast<int32_t>(widest_ / kAdvanceUnitsPerPixel) + 2;
  }
  static_assert((kShapeQuarter & (kShapeQuarter - 1)) == 0, "a quarter pixel is a power of two units");
  static constexpr int32_t kQuarterBits = std::countr_zero(static_cast<uint32_t>(kShapeQuarter));
  // The quarter pixel a glyph with its pen at `units` is drawn at: the
  // nearest one on the states' lattice.
  // REQUIRES: units >= 0.
  int64_t drawnQuarter(int64_t units) const {
    return ((units + stateHalf()) >> stateBits()) << stateShift_;
  }
  // A state is 2^stateBits() units; stateHalf() is half of one.
  int32_t stateBits() const { return kQuarterBits + stateShift_; }
  int64_t stateHalf() const { return int64_t{1} << (stateBits() - 1); }
  int32_t statesPerPixel() const { return kShapePhases >> stateShift_; }
  // The dynamic program over the prepared band; codes of the cheapest path.
  void solve(int32_t width, Scratch& scratch, std::vector<int32_t>& codes, double* error) const;
  // The costs, pens and glyphs of states 1 .. states - 1 (state 0 the
  // line's start): each state's steps pushed forward, or each state's cost
  // pulled from its ways in (waysIn_), several states side by side.
  void pushStates(int32_t width, size_t states, int64_t last, Scratch& scratch) const;
  void pullStates(int32_t width, size_t states, int64_t last, Scratch& scratch) const;
  // States pulled side by side: no glyph may step fewer states than this.
  static constexpr int32_t kPullLanes = 4;

  std::vector<Candidate> candidates_;
  std::array<float, 766> fullInk_{};  // full-contrast target ink per brightness-adjusted channel sum
  std::vector<float> blurKernel_;     // 1-D Gaussian of detailSigma
  std::vector<float> blur2Kernel_;    // 1-D Gaussian of detailSigma x sqrt 2 (the blur applied twice)
  std::vector<float> shapeKernel_;    // 1-D Gaussian of shapeSigma x sqrt 2
  int32_t lineHeight_ = 0;
  // Band margins on each side, px: the filter's reach and the glyphs'
  // overhang; across also the widest glyph a line may end with.
  int32_t rowMargin_ = 0;
  int32_t columnMargin_ = 0;
  int64_t widest_ = 0;      // units
  double densest_ = 0.0;    // mean ink of the densest candidate's cell
  double toneWeight_ = 1.0;
  double detailWeight_ = 0.0;
  double detailSelf_ = 1.0;
  double shapeWeight_ = 0.0;
  // A phase-0 drawing as vertical runs of one coverage value: its
  // correlation with a band is a sum of differences of column sums.
  struct Stroke {
    int32_t column = 0;  // px right of the pen's whole pixel
    int32_t top = 0;     // band rows [top, bottom), margins included
    int32_t bottom = 0;
    float coverage = 0.0f;
    // Where its column's difference of sums starts in a stretch's table of
    // them: one row per distinct [top, bottom), from column strokeLeft_ on.
    int32_t offset = 0;
  };
  std::vector<std::vector<Stroke>> slotStrokes_;
  std::vector<std::pair<int32_t, int32_t>> strokeRows_;  // the distinct [top, bottom)
  int32_t strokeLeft_ = 0;   // the leftmost stroke column
  int32_t strokePitch_ = 0;  // floats per row of the table
  // Per slot: the candidate, 2 x its ink x its run's tone scale, and per
  // phase its ink^2 x the tone scale + its own term (see glyphPart).
  std::vector<int32_t> slotCandidate_;
  std::vector<float> slotTwiceInkTone_;
  std::array<std::vector<float>, kShapePhases> slotFixed_;
  std::vector<Run> runs_;
  int32_t stateShift_ = 0;  // states per quarter pixel (0) or per half pixel (1)
  // A state's ways in: a run whose glyphs end there, from the state
  // `distance` states back (a run off the states' lattice has two, each
  // taken only where its pen lands in the state), in the order a program
  // pushing each state's steps forward would try them: from the earliest
  // state, then by run. Empty where some glyph steps fewer than kPullLanes
  // states, or the widest more than a stretch can keep: then each state's
  // steps are pushed forward instead.
  struct WayIn {
    int32_t distance = 0;
    int32_t run = 0;
    int64_t advance = 0;
    bool offLattice = false;
  };
  std::vector<WayIn> waysIn_;
  int32_t keptPositions_ = 0;  // positions of a stretch kept for the next: the longest way in, and room
  int32_t blankCode_ = kNoCharacter;
  bool trim_ = true;
  bool drawsNothing_ = false;
};

}  // namespace textoril
