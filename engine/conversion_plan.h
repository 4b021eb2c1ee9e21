// A picture's conversion decided once, before anything is made: from the
// recipe (the glyph table and the settings) and the picture's size, the cell
// grid, the prepared copy's size, whether shape lines are laid out straight
// from the picture's rows or from a grid, how many source rows are read at
// once, and the one shape layout every step shares. Both front ends make it
// and hand it to the pipeline; none of them works any of it out again.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "engine/conversion_controls.h"
#include "engine/engine.h"
#include "engine/image_preparation.h"
#include "engine/shape_layout.h"

namespace textoril {

// What the text is made with, for pictures of one width: the table it is
// laid out with (its cell aspect corrects the height) and the settings the
// workers read, ramp, shape glyphs and tone inversion included.
struct ConversionRecipe {
  GlyphWidthTable table;
  ConversionSettings settings;
};

struct ConversionPlan {
  GlyphWidthTable table;
  ConversionSettings settings;
  PictureSize picture;  // the source's size the plan was made for
  // The text's cell grid: the prepared size, or with shape glyphs the cells
  // the block was measured from (what the large-result question weighs).
  PictureSize cells;
  // The prepared copy's size (the picture's own when it is copied unscaled):
  // with shape glyphs the block in its own pixels.
  PreparedSize prepared;
  // Shape lines laid out straight from the picture's rows as they come, with
  // no prepared copy and no grid; else the grid path (prepare, captureGrid, run).
  bool streamsShapes = false;
  // The grid is kept after the run (a front end reads its colours).
  bool keepsGrid = true;
  // With shape glyphs: the layout the run or the stream lays the lines out
  // with, shared and never changed.
  std::shared_ptr<const ShapeLayout> shapeLayout;
  int32_t workerCount = 1;
  // How many source rows are read at once through a gate, from the lowest
  // one not given up (what a picture that keeps a ring of rows must hold);
  // 0 when every row is needed at once (the source is copied unscaled).
  int32_t rowSpan = 0;
};

// `gridAfterRun`: the caller reads the grid after the run (colours); without
// it shape lines stream. May throw std::bad_alloc (the shape layout's tables).
ConversionPlan planConversion(const ConversionRecipe& recipe, PictureSize picture, int32_t workerCount,
                              bool gridAfterRun);

// For a picture whose recipe is still being worked out: the most source rows
// its plan reads at once under any recipe without shape glyphs whose cells
// are at least `narrowestCell` wide (advance units) and `lineHeight` px high,
// at this scale with this many workers. Nothing when such a recipe might
// copy the picture unscaled (every row at once) or the bound says nothing.
std::optional<int32_t> widestResizeRowSpan(PictureSize picture, float scaleFactor, int32_t narrowestCell,
                                           int32_t lineHeight, int32_t workerCount);

}  // namespace textoril
