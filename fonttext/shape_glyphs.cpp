/*
 * Draws each candidate character with the font face at every pen phase and packs coverage,
 * placement and advance into the set a shape layout chooses from. buildShapeGlyphSet gathers the
 * codes and shapeDrawingOf converts each drawn glyph.
 */
#include "fonttext/shape_glyphs.h"

#include <vector>

#include "engine/ink_ramp_builder.h"
#include "engine/line_renderer.h"
#include "fonttext/font_face.h"

namespace textoril {

ShapeDrawing shapeDrawingOf(const GlyphImage& image, int32_t baseline) {
  ShapeDrawing drawing;
  drawing.left = image.left;
  // Rows count downwards from the top of the line box: with baseline 12 and top 9 the glyph starts
  // at row 3.
  drawing.row = baseline - image.top;
  drawing.width = image.width;
  drawing.height = image.height;
  drawing.coverage.resize(image.coverage.size());
  for (size_t i = 0; i < image.coverage.size(); ++i) drawing.coverage[i] = image.coverage[i] / 255.0f;
  return drawing;
}

std::shared_ptr<const ShapeGlyphSet> buildShapeGlyphSet(const FontFace& face, const GlyphWidthTable& table,
                                                        Charset charsetChoice, Blank blankChoice) {
  auto set = std::make_shared<ShapeGlyphSet>();
  set->lineHeight = table.lineHeight;
  set->cellAdvance = table.maxAdvance;
  std::vector<int32_t> codes = inkRampCandidates(charsetChoice);
  const int32_t blank = blankCharacter(blankChoice);
  if (blank != kNoCharacter) codes.push_back(blank);
  for (const int32_t code : codes) {
    ShapeCandidate candidate;
    candidate.code = code;
    candidate.advance = table.advanceWidth[static_cast<size_t>(code)];
    // A character that moves the pen by less than one phase step is left out, zero-width ones
    // included.
    if (candidate.advance < kShapeQuarter) continue;
    for (int32_t phase = 0; phase < kShapePhases; ++phase) {
      candidate.drawings[static_cast<size_t>(phase)] =
          shapeDrawingOf(face.renderGlyph(static_cast<uint8_t>(code), phase * kShapeQuarter), face.baseline());
    }
    set->candidates.push_back(std::move(candidate));
  }
  return set;
}

}  // namespace textoril
