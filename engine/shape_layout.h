// Laying each text line out glyph by glyph so that its drawing follows the
// picture's shapes, not only its tones. The picture arrives in block pixels
// (the text's own pixels: a line is lineHeight rows of it), the glyphs as
// plain coverage arrays drawn at the four quarter-pixel pen phases, and each
// line is solved on its own by dynamic programming over pen positions.
// Three parts: the error a line has (engine/shape_error_model.h), the inner
// loops that count it (engine/shape_kernels.h), and the dynamic program
// (engine/shape_program.h); this class joins them.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "engine/engine.h"
#include "engine/image_preparation.h"
#include "engine/line_renderer.h"
#include "engine/shape_error_model.h"
#include "engine/shape_kernels.h"
#include "engine/shape_program.h"

namespace textoril {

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

// The mean ink of a candidate's cell (its advance x lineHeight) as its pen-phase-0
// drawing fills it; 0 for one narrower than a quarter pixel or without a drawing. The densest of a set
// is the ink black asks for.
double shapeCellInk(const ShapeCandidate& candidate, int32_t lineHeight);

// The block-pixel size of a picture whose cell grid is `cells`: each side
// kept within 1..kMaxWorkImageSide.
PictureSize shapeBlockSize(PictureSize cells, const ShapeGlyphSet& glyphs);

// How a layout is worked out, where not the default; the same bytes either way.
struct ShapeLayoutHooks {
  const ShapeKernels* kernels = nullptr;  // default: defaultShapeKernels()
  bool pushOnly = false;                  // every state pushes its steps, never pulls
};

// Lays lines out. Built once per conversion from the set and the settings;
// immutable after construction, so workers share one instance. Each line's
// error is the model's (engine/shape_error_model.h) against its band; a line
// ends within half the widest candidate of the band's width in whole pixels.
// Any number of candidates; those with a code of 0..255 and an advance of at
// least a quarter pixel take part.
class ShapeLayout {
 public:
  // Charsets that draw no characters (charsetDrawsCharacters) make empty lines, as the fixed ramps do.
  // REQUIRES: `glyphs` outlives the layout.
  ShapeLayout(const ShapeGlyphSet& glyphs, const ConversionSettings& settings, const ShapeLayoutHooks& hooks = {});

  // Lines in a grid, or a block `height` rows high: its height / lineHeight.
  int32_t lineCount(const PixelGrid& grid) const { return lineCount(grid.height); }
  int32_t lineCount(int32_t height) const { return lineHeight_ > 0 ? height / lineHeight_ : 0; }

  // Working memory of one worker, reused from line to line.
  struct Scratch {
    ShapeBand band;
    std::vector<float> differences;  // a stretch's differences of column sums, per stroke rows
    std::vector<float> stretch;      // [slot][pen position in the stretch]: correlations
    ShapeProgramScratch program;
  };

  // Appends line `line`'s characters (trailing blanks cut when the settings
  // trim), then "\r\n". May throw std::bad_alloc.
  void renderLine(const PixelGrid& grid, int32_t line, std::string& text, Scratch& scratch) const;

  // The rows of a block `height` rows high that line `line`'s band reads:
  // [first, second), the line's own and the margins its glyphs and blur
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
  // codes (each code must be a candidate's), counted glyph by glyph with the
  // same operations, so the two agree bit for bit.
  double layoutError(const std::vector<float>& targetInk, int32_t width, const std::vector<int32_t>& codes) const;

  // The target width of a line of a band `width` block pixels wide, and how
  // far a line may end from it (half the widest candidate), in units.
  int64_t targetUnits(int32_t width) const { return int64_t{width} * kAdvanceUnitsPerPixel; }
  int64_t endTolerance() const { return widest_ / 2; }
  // The quarter pixel a glyph with its pen at `units` is drawn at (see
  // engine/shape_program.h), and the densest candidate's mean ink (the
  // target ink of black); for tests that count the error themselves.
  int64_t drawnQuarter(int64_t units) const { return program_.drawnQuarter(units); }
  double densest() const { return model_.densest(); }
  // The kernels this layout runs, and whether its program pulls states.
  ShapeKernelCopy kernelCopy() const { return kernels_->copy; }
  bool pullsStates() const { return program_.pulls(); }

 private:
  class Line;  // a prepared band as the program reads it
  struct Candidate {
    int32_t code = 0;
    int64_t advance = 0;
    double ink = 0.0;  // coverage sum at phase 0
    const ShapeCandidate* source = nullptr;
  };

  // Row y of the band's full-contrast target ink (with margin rows and
  // columns) from the block's rows (bandRows), or from a given band.
  template <typename SumAt>
  void fillRow(int32_t width, int32_t height, int32_t line, int32_t y, const SumAt& sumAt, float* band) const;
  void targetRow(const std::vector<float>& targetInk, int32_t width, int32_t y, float* band) const;
  template <typename FillRow>
  void prepareBand(int32_t width, Scratch& scratch, const FillRow& fillRow) const {
    model_.prepareBand(width, rowMargin_, columnMargin_, scratch.band, *kernels_, fillRow);
  }
  // Lays out the prepared band and appends the line's characters.
  void layOutBand(int32_t width, std::string& text, Scratch& scratch) const;
  // The correlations of pen positions x0 .. x0 + n - 1 (scratch.stretch).
  void correlateStretch(int32_t width, int32_t x0, int32_t n, Scratch& scratch) const;
  // Pen positions whose whole pixel has a correlation; one more column is kept for the phases.
  int32_t positionCount(int32_t width) const {
    return width + static_cast<int32_t>(widest_ / kAdvanceUnitsPerPixel) + 2;
  }
  ShapeGlyphTables glyphTables() const;
  // The dynamic program over the prepared band; codes of the cheapest path.
  void solve(int32_t width, Scratch& scratch, std::vector<int32_t>& codes, double* error) const;

  const ShapeKernels* kernels_ = nullptr;
  ShapeErrorModel model_;
  ShapeProgram program_;
  std::vector<Candidate> candidates_;
  int32_t lineHeight_ = 0;
  // Band margins on each side, px: the blur's reach and the glyphs'
  // overhang; across also the widest glyph a line may end with.
  int32_t rowMargin_ = 0;
  int32_t columnMargin_ = 0;
  int64_t widest_ = 0;  // units
  // The slots' phase-0 drawings as strokes, slot s's [strokeBegin_[s], strokeBegin_[s + 1]).
  std::vector<ShapeStroke> strokes_;
  std::vector<int32_t> strokeBegin_;
  std::vector<ShapeStrokeRows> strokeRows_;  // the distinct [top, bottom)
  int32_t strokeLeft_ = 0;   // the leftmost stroke column
  int32_t strokePitch_ = 0;  // floats per row of the differences
  // Per slot: the candidate, 2 x its ink x its run's tone scale, and per
  // phase its ink^2 x the tone scale + its own term (see shapeGlyphPart).
  std::vector<int32_t> slotCandidate_;
  std::vector<float> slotTwiceInkTone_;
  std::array<std::vector<float>, kShapePhases> slotFixed_;
  std::vector<ShapeRun> runs_;
  int32_t blankCode_ = kNoCharacter;
  bool trim_ = true;
  bool drawsNothing_ = false;
};

}  // namespace textoril
