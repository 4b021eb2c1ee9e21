/*
 * Turns a band of picture rows into the characters whose glyphs match its ink with the least
 * error. The constructor sorts the usable glyphs into slots grouped by advance, and cuts their
 * drawings into strokes and per-slot terms that later calls only read. For each line, a row filler
 * feeds prepareBand, solve runs the dynamic program over that band through a Line, and the chosen
 * slots are mapped back to character codes. The band must be prepared before solve, as Line reads
 * its sums at once. Working memory lives in the caller's Scratch, so calls running at the same
 * time each need their own.
 */
#include "engine/shape_layout.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

namespace textoril {
namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();

}  // namespace

// The width is summed in advance units and rounded up once for the whole row, not per cell: 3
// cells of 1.5 pixels make 4.5, so 5 pixels. A negative advance or line height counts as 0, which
// the clamp then raises to 1.
PictureSize shapeBlockSize(PictureSize cells, const ShapeGlyphSet& glyphs) {
  auto side = [](int64_t value) {
    // Clamped while still 64 bits wide, so that a huge product cannot wrap when narrowed.
    return static_cast<int32_t>(std::clamp<int64_t>(value, 1, kMaxWorkImageSide));
  };
  const int64_t widthUnits = int64_t{cells.width} * std::max<int32_t>(glyphs.cellAdvance, 0);
  return PictureSize{side((widthUnits + kAdvanceUnitsPerPixel - 1) / kAdvanceUnitsPerPixel),
                     side(int64_t{cells.height} * std::max<int32_t>(glyphs.lineHeight, 0))};
}

// Mean ink per pixel of the candidate's cell: a coverage sum of 30 in a cell 5 pixels wide and 12
// high gives 0.5. Ink drawn outside the cell counts too.
double shapeCellInk(const ShapeCandidate& candidate, int32_t lineHeight) {
  const ShapeDrawing& drawing = candidate.drawings[0];
  // Keeps the divisor below above zero and the coverage from being read where the drawing is not
  // whole.
  if (candidate.advance < kShapeQuarter || lineHeight <= 0 || !isWhole(drawing)) return 0.0;
  const size_t count = static_cast<size_t>(drawing.width) * static_cast<size_t>(drawing.height);
  double ink = 0.0;
  for (size_t i = 0; i < count; ++i) ink += drawing.coverage[i];
  return ink / (static_cast<double>(candidate.advance) / kAdvanceUnitsPerPixel * lineHeight);
}

ShapeLayout::ShapeLayout(const ShapeGlyphSet& glyphs, const ConversionSettings& settings, const ShapeLayoutHooks& hooks)
    : kernels_(hooks.kernels != nullptr ? hooks.kernels : &defaultShapeKernels()),
      model_(glyphs.weights, glyphs.lineHeight, settings.brightnessFactor),
      lineHeight_(std::max<int32_t>(glyphs.lineHeight, 0)),
      blankCode_(blankCharacter(settings.blankChoice)),
      trim_(settings.trim) {
  // Once set, the render calls skip the band and the program and write bare line ends.
  drawsNothing_ = !charsetDrawsCharacters(settings.charsetChoice) || lineHeight_ <= 0;
  const int32_t reach = model_.reach();

  // A candidate must move the pen by at least a quarter pixel (so that each
  // step reaches a later state) and may only be the blank when blank.
  const auto usable = [](const ShapeCandidate& source) {
    // The code must fit a byte because layOutBand writes it as one.
    return source.advance >= kShapeQuarter && source.code >= 0 && source.code <= 255;
  };
  // How far drawings reach past the pen and its cell across, and past the line box down and up.
  int32_t overhang = 0;
  int32_t rowOverhang = 0;
  double densest = 0.0;
  for (const ShapeCandidate& source : glyphs.candidates) {
    if (!usable(source)) continue;
    Candidate candidate;
    candidate.code = source.code;
    candidate.advance = source.advance;
    candidate.source = &source;
    for (const ShapeDrawing& drawing : source.drawings) {
      if (!isWhole(drawing)) continue;
      // Starts from 0, so a drawing inside its cell's left edge never makes it negative. With left
      // -2 and width 5 the drawing reaches 2 to the left and 3 to the right, so overhang becomes
      // at least 3.
      overhang = std::max({overhang, -drawing.left, drawing.left + drawing.width});
      rowOverhang = std::max({rowOverhang, -drawing.row, drawing.row + drawing.height - lineHeight_});
    }
    // A candidate whose first drawing is not whole stays in with no ink added, as it still moves
    // the pen.
    if (const ShapeDrawing& drawing = source.drawings[0]; isWhole(drawing)) {
      const size_t count = static_cast<size_t>(drawing.width) * static_cast<size_t>(drawing.height);
      for (size_t i = 0; i < count; ++i) candidate.ink += drawing.coverage[i];
    }
    widest_ = std::max<int64_t>(widest_, candidate.advance);
    densest = std::max(densest, shapeCellInk(source, lineHeight_));
    candidates_.push_back(candidate);
  }
  if (candidates_.empty()) drawsNothing_ = true;
  // Cells' target ink is scaled by this mean, both in the kernels (through glyphTables) and in
  // layoutError.
  model_.setDensest(densest);

  // Slots: runs of one advance, by increasing advance.
  std::vector<int32_t> order(candidates_.size());
  std::iota(order.begin(), order.end(), 0);
  // Stable, so candidates of equal advance keep the order they were given in. The kernels keep the
  // lowest slot among equal errors, so this order decides ties.
  std::stable_sort(order.begin(), order.end(), [this](int32_t a, int32_t b) {
    return candidates_[static_cast<size_t>(a)].advance < candidates_[static_cast<size_t>(b)].advance;
  });
  for (const int32_t index : order) {
    const Candidate& candidate = candidates_[static_cast<size_t>(index)];
    // A new run opens where the advance changes. Advances 5, 3, 5, 3 sort to candidates 1, 3, 0, 2
    // and give the runs [0, 2) and [2, 4).
    if (runs_.empty() || runs_.back().advance != candidate.advance) {
      runs_.push_back(ShapeRun{candidate.advance, static_cast<int32_t>(slotCandidate_.size()), 0});
    }
    slotCandidate_.push_back(index);
    runs_.back().toneScale = static_cast<float>(model_.toneScale(candidate.advance));
    runs_.back().end = static_cast<int32_t>(slotCandidate_.size());
  }
  // Built before the per-slot terms, because its state shift decides which phases glyphs are drawn
  // at.
  program_ = ShapeProgram(runs_, !hooks.pushOnly, *kernels_);

  // Per slot its tone and own terms, the own term at the phases glyphs are drawn at.
  const int32_t phaseStep = 1 << program_.stateShift();
  for (const int32_t index : slotCandidate_) {
    const Candidate& candidate = candidates_[static_cast<size_t>(index)];
    const double toneScale = model_.toneScale(candidate.advance);
    // Tone scale x (ink - cell)^2 multiplied out, so that only one product per slot depends on the
    // cell. With ink 3, cell 5 and scale 2 it is 18 - 60 + 50 = 8: the 18 goes into slotFixed_, 12
    // (times the cell) is stored here, and the 50 is the same for the whole run, so it can wait
    // until the run's best slot is known.
    slotTwiceInkTone_.push_back(static_cast<float>(2.0 * candidate.ink * toneScale));
    for (int32_t phase = 0; phase < kShapePhases; ++phase) {
      // With a shift of 1 only phases 0 and 2 are drawn at. The others still get an entry, so that
      // every phase's array is indexed by slot.
      const double own =
          phase % phaseStep == 0 ? model_.ownTerm(candidate.source->drawings[static_cast<size_t>(phase)], *kernels_)
                                 : 0.0;
      slotFixed_[static_cast<size_t>(phase)].push_back(
          static_cast<float>(candidate.ink * candidate.ink * toneScale + own));
    }
  }

  // No stroke starts above band row `reach`, since no drawing begins more than rowOverhang rows
  // above the line box.
  rowMargin_ = rowOverhang + reach;
  // Includes the overhang so that the leftmost stroke column, read with the pen at pixel 0, still
  // falls inside the band.
  columnMargin_ = overhang + reach + static_cast<int32_t>(widest_ / kAdvanceUnitsPerPixel) + 2;
  strokeBegin_.push_back(0);
  for (const int32_t index : slotCandidate_) {
    const ShapeDrawing& drawing = candidates_[static_cast<size_t>(index)].source->drawings[0];
    for (int32_t c = 0; isWhole(drawing) && c < drawing.width; ++c) {
      const auto at = [&](int32_t y) {
        return drawing.coverage[static_cast<size_t>(y) * static_cast<size_t>(drawing.width) + static_cast<size_t>(c)];
      };
      // Cuts the column into stretches of equal coverage: 0, 1, 1, 0.5 becomes rows [1, 3) at 1
      // and [3, 4) at 0.5, before the margin is added. Zero stretches are dropped, as they add
      // nothing to a correlation.
      for (int32_t y = 0; y < drawing.height;) {
        const float value = at(y);
        int32_t end = y + 1;
        while (end < drawing.height && at(end) == value) ++end;
        if (value != 0.0f) {
          strokes_.push_back(
              ShapeStroke{drawing.left + c, drawing.row + y + rowMargin_, drawing.row + end + rowMargin_, value});
        }
        y = end;
      }
    }
    // Pushed even for a slot without strokes, whose range is then empty; the array ends up one
    // longer than the slots.
    strokeBegin_.push_back(static_cast<int32_t>(strokes_.size()));
  }
  // Strokes of one [top, bottom) share their difference of sums.
  std::vector<std::pair<int32_t, int32_t>> rows;
  int32_t strokeRight = 0;
  for (const ShapeStroke& stroke : strokes_) {
    // Empty `rows` marks the first stroke, which sets both bounds instead of being compared with
    // them, so the pair is added only afterwards.
    strokeLeft_ = rows.empty() ? stroke.column : std::min(strokeLeft_, stroke.column);
    strokeRight = rows.empty() ? stroke.column : std::max(strokeRight, stroke.column);
    rows.emplace_back(stroke.top, stroke.bottom);
  }
  // Sorted because unique drops only neighbouring repeats and the lower_bound below searches by
  // order.
  std::sort(rows.begin(), rows.end());
  rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
  // A row covers from the leftmost stroke at the first pen position to the rightmost at the last.
  // Stroke columns -1 to 6 need 64 + 7 = 71 floats.
  strokePitch_ = kShapeStretch + strokeRight - strokeLeft_;
  for (ShapeStroke& stroke : strokes_) {
    const auto row = std::lower_bound(rows.begin(), rows.end(), std::make_pair(stroke.top, stroke.bottom));
    // With a pitch of 71 and a leftmost column of -1, column 2 in the third row starts at 2 x 71 +
    // 3 = 145. The search finds an exact match, as every stroke's pair was put in.
    stroke.offset = static_cast<int32_t>(row - rows.begin()) * strokePitch_ + stroke.column - strokeLeft_;
  }
  for (const auto& [top, bottom] : rows) strokeRows_.push_back(ShapeStrokeRows{top, bottom});
}

// Hands out pointers into the layout's own arrays without copying them, so the result must not
// outlive the layout.
ShapeGlyphTables ShapeLayout::glyphTables() const {
  ShapeGlyphTables tables;
  tables.strokes = strokes_.data();
  tables.strokeBegin = strokeBegin_.data();
  tables.slotCount = static_cast<int32_t>(slotCandidate_.size());
  tables.strokeRows = strokeRows_.data();
  tables.strokeRowCount = static_cast<int32_t>(strokeRows_.size());
  tables.strokeLeft = strokeLeft_;
  tables.strokePitch = strokePitch_;
  tables.runs = runs_.data();
  tables.runCount = static_cast<int32_t>(runs_.size());
  tables.twiceInkTone = slotTwiceInkTone_.data();
  for (size_t phase = 0; phase < kShapePhases; ++phase) tables.fixed[phase] = slotFixed_[phase].data();
  tables.stateShift = program_.stateShift();
  tables.densest = model_.densest();
  return tables;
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
  for (int32_t x = 0; x < width; ++x) out[x] = model_.fullInk(sumAt(row - first, x));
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

// stretch[slot x kShapeStretchPitch + t]: the correlations of each slot's
// drawing with the prepared band at pen positions x0 + t, t < n.
void ShapeLayout::correlateStretch(int32_t width, int32_t x0, int32_t n, Scratch& scratch) const {
  scratch.stretch.resize(slotCandidate_.size() * static_cast<size_t>(kShapeStretchPitch));
  scratch.differences.resize(strokeRows_.size() * static_cast<size_t>(strokePitch_));
  const ShapeColumnSums sums{scratch.band.columnSums.data(), width + 2 * columnMargin_, columnMargin_};
  kernels_->correlateStretch(glyphTables(), sums, x0, n, scratch.differences.data(), scratch.stretch.data());
}

// A prepared band as the dynamic program reads it: its tables a stretch of
// pen positions at a time, and the blank rest of the band after a line's end.
class ShapeLayout::Line final : public ShapeLineSource {
 public:
  Line(const ShapeLayout& layout, int32_t width, Scratch& scratch)
      : layout_(layout),
        width_(width),
        scratch_(scratch),
        glyphs_(layout.glyphTables()),
        target_(layout.targetUnits(width)),
        energyToTarget_(shapeUpTo(scratch.band.columnEnergy, target_)) {}

  void fillTables(int32_t x0, int32_t m, int32_t kept, ShapeProgramScratch& program) const override {
    // One position more than asked for, because the phases between two pixels also need the
    // correlation one pixel to the right.
    layout_.correlateStretch(width_, x0, m + 1, scratch_);
    const size_t rowStates = layout_.program_.windowStates(kept);
    const size_t tables = layout_.runs_.size() * rowStates;
    program.least.resize(tables);
    program.leastSlot.resize(tables);
    program.cellEnergy.resize(tables);
    const ShapeBand& band = scratch_.band;
    layout_.kernels_->leastErrors(glyphs_, band.columnInk.data(), band.columnEnergy.data(),
                                  static_cast<int64_t>(band.columnInk.size()) - 1, scratch_.stretch.data(), x0, m,
                                  kept,
                                  ShapeStretchTables{program.least.data(), program.leastSlot.data(),
                                                     program.cellEnergy.data(), rowStates});
  }

  // Glyph costs already hold the picture's own error up to about the pen, so this swaps that for
  // the error up to the target. A pen past the target gets a negative correction: 10 at the target
  // and 12 at the pen adds -2. Only a pen short of it pays for the blank rest.
  double withEnd(double cost, int64_t pen) const override {
    const ShapeBand& band = scratch_.band;
    return cost + (pen < target_ ? layout_.model_.toneCost(band, pen, target_, 0.0) : 0.0) +
           (energyToTarget_ - shapeUpTo(band.columnEnergy, pen));
  }

 private:
  const ShapeLayout& layout_;
  int32_t width_;
  Scratch& scratch_;
  ShapeGlyphTables glyphs_;
  int64_t target_;
  // Must stay declared after target_, which its initializer reads.
  double energyToTarget_;
};

void ShapeLayout::solve(int32_t width, Scratch& scratch, std::vector<int32_t>& codes, double* error) const {
  codes.clear();
  const int64_t target = targetUnits(width);
  const int64_t tolerance = endTolerance();
  const Line line(*this, width, scratch);
  // A line may end anywhere within the tolerance on either side of the target width; the chosen
  // slots come back in scratch.program.path.
  const double best = program_.solve(positionCount(width), target - tolerance, target + tolerance, line, scratch.program);
  if (error != nullptr) *error = best;
  codes.reserve(scratch.program.path.size());
  for (const int32_t slot : scratch.program.path) {
    codes.push_back(candidates_[static_cast<size_t>(slotCandidate_[static_cast<size_t>(slot)])].code);
  }
}

void ShapeLayout::renderLine(const PixelGrid& grid, int32_t line, std::string& text, Scratch& scratch) const {
  if (!drawsNothing_ && grid.width > 0) {
    const size_t first = static_cast<size_t>(bandRows(line, grid.height).first);
    const auto sumAt = [&grid, first](int32_t row, int32_t x) {
      const uint32_t p = grid.pixels[(first + static_cast<size_t>(row)) * static_cast<size_t>(grid.width) +
                                     static_cast<size_t>(x)];
      // Sums the three low bytes and ignores the top one: 0x00102030 gives 16 + 32 + 48 = 96, and
      // the largest sum is 765.
      return (p & 0xffu) + ((p >> 8) & 0xffu) + ((p >> 16) & 0xffu);
    };
    prepareBand(grid.width, scratch,
                [&](int32_t y, float* band) { fillRow(grid.width, grid.height, line, y, sumAt, band); });
  }
  layOutBand(grid.width, text, scratch);
}

// rows[0] must be the first row bandRows gives for this line, and each pixel needs at least three
// bytes.
void ShapeLayout::renderLine(const uint8_t* const* rows, int32_t bytesPerPixel, bool inverted, int32_t width,
                             int32_t height, int32_t line, std::string& text, Scratch& scratch) const {
  if (!drawsNothing_ && width > 0) {
    const auto sumAt = [rows, bytesPerPixel](int32_t row, int32_t x) {
      const uint8_t* p = rows[row] + static_cast<size_t>(x) * static_cast<size_t>(bytesPerPixel);
      return uint32_t{p[0]} + p[1] + p[2];
    };
    if (inverted) {
      // The sum is at most 765, so the unsigned subtraction cannot wrap.
      const auto invertedAt = [&sumAt](int32_t row, int32_t x) { return 3 * 255 - sumAt(row, x); };
      prepareBand(width, scratch,
                  [&](int32_t y, float* band) { fillRow(width, height, line, y, invertedAt, band); });
    } else {
      prepareBand(width, scratch, [&](int32_t y, float* band) { fillRow(width, height, line, y, sumAt, band); });
    }
  }
  layOutBand(width, text, scratch);
}

// Tests the same conditions as its callers, so solve runs only on a band they have just prepared.
void ShapeLayout::layOutBand(int32_t width, std::string& text, Scratch& scratch) const {
  std::vector<int32_t> codes;
  if (!drawsNothing_ && width > 0) solve(width, scratch, codes, nullptr);
  size_t length = codes.size();
  // Only blanks at the end go; those between characters hold the spacing. A line of blanks alone
  // becomes a bare line end.
  if (trim_) {
    while (length > 0 && codes[length - 1] == blankCode_) --length;
  }
  for (size_t i = 0; i < length; ++i) text.push_back(static_cast<char>(static_cast<uint8_t>(codes[i])));
  text.append("\r\n");
}

std::vector<int32_t> ShapeLayout::layoutTarget(const std::vector<float>& targetInk, int32_t width, Scratch& scratch,
                                               double* error) const {
  std::vector<int32_t> codes;
  // Returns before `error` is written, so a caller must not read it in this case.
  if (drawsNothing_ || width <= 0) return codes;
  prepareBand(width, scratch, [&](int32_t y, float* band) { targetRow(targetInk, width, y, band); });
  solve(width, scratch, codes, error);
  return codes;
}

// Scores a given sequence with the terms the program uses, one glyph at a time. An unknown code or
// a pen beyond the positions gives infinity; an empty sequence costs what a blank line does.
double ShapeLayout::layoutError(const std::vector<float>& targetInk, int32_t width,
                                const std::vector<int32_t>& codes) const {
  if (drawsNothing_ || width <= 0) return kInfinity;
  Scratch scratch;
  prepareBand(width, scratch, [&](int32_t y, float* band) { targetRow(targetInk, width, y, band); });
  const ShapeBand& band = scratch.band;
  const int32_t positions = positionCount(width);
  const size_t slots = slotCandidate_.size();
  const double densest = model_.densest();
  double total = 0.0;
  int64_t pen = 0;
  for (const int32_t code : codes) {
    size_t slot = 0;
    while (slot < slots && candidates_[static_cast<size_t>(slotCandidate_[slot])].code != code) ++slot;
    if (slot == slots) return kInfinity;
    // Runs lie in slot order, so the first one ending past the slot holds it: with ends 2 and 4,
    // slot 2 is in the second.
    const auto run = std::find_if(runs_.begin(), runs_.end(),
                                  [slot](const ShapeRun& r) { return static_cast<int32_t>(slot) < r.end; });
    const int64_t advance = run->advance;
    const int64_t snapped = drawnQuarter(pen);
    // Splits the quarter count into pixel and phase: 11 quarters are pixel 2, phase 3.
    const auto x = static_cast<int32_t>(snapped / kShapePhases);
    const size_t phase = static_cast<size_t>(snapped % kShapePhases);
    if (x >= positions) return kInfinity;
    // The cell from the quarter pixel the glyph is drawn at.
    const int64_t drawnAt = snapped * kShapeQuarter;
    const auto cell = static_cast<float>(
        densest * (shapeUpTo(band.columnInk, drawnAt + advance) - shapeUpTo(band.columnInk, drawnAt)));
    correlateStretch(width, x, 2, scratch);
    const float* here = scratch.stretch.data() + slot * static_cast<size_t>(kShapeStretchPitch);
    const float value = shapeWithCellPart(
        shapeGlyphPart(slotFixed_[phase][slot], slotTwiceInkTone_[slot], cell,
                       shapeTwiceCross(static_cast<int32_t>(phase), here[0], here[1])),
        run->toneScale, cell);
    // Added in the same order as in pullLanes, since another grouping could round differently.
    total = total + static_cast<double>(value) +
            (shapeUpTo(band.columnEnergy, drawnAt + advance) - shapeUpTo(band.columnEnergy, drawnAt));
    // The pen moves by the exact advance, not from the snapped position, so rounding to quarters
    // does not build up along the line.
    pen += advance;
  }
  const int64_t target = targetUnits(width);
  // The same closing terms as Line::withEnd.
  return total + (pen < target ? model_.toneCost(band, pen, target, 0.0) : 0.0) +
         (shapeUpTo(band.columnEnergy, target) - shapeUpTo(band.columnEnergy, pen));
}

}  // namespace textoril
