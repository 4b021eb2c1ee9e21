/*
 * Builds the glyph drawings a shape layout picks from: the ramp's candidate codes and then the
 * blank, each rendered once per pen phase. Codes with too small an advance are dropped, so a
 * candidate's index says nothing about its code.
 */
#include "fonttext/shape_glyphs.h"

#include <vector>

#include "engine/ink_ramp_builder.h"
#include "engine/line_renderer.h"
#include "fonttext/font_face.h"

namespace textoril {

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
    // An advance below one phase step would not carry the pen to the next phase.
    if (candidate.advance < kShapeQuarter) continue;
    for (int32_t phase = 0; phase < kShapePhases; ++phase) {
      const GlyphImage image = face.renderGlyph(static_cast<uint8_t>(code), phase * kShapeQuarter);
      ShapeDrawing& drawing = candidate.drawings[static_cast<size_t>(phase)];
      drawing.left = image.left;
      // top counts up from the baseline, row counts down from the line box: baseline 12 and top 9
      // give row 3.
      drawing.row = face.baseline() - image.top;
      drawing.width = image.width;
      drawing.height = image.height;
      drawing.coverage.resize(image.coverage.size());
      for (size_t i = 0; i < image.coverage.size(); ++i) drawing.coverage[i] = image.coverage[i] / 255.0f;
    }
    set->candidates.push_back(std::move(candidate));
  }
  return set;
}

}  // namespace textoril
