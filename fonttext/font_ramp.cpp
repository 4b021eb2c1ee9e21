/*
 * Draws the candidate glyphs through the face, turns their pixels into ink shares, picks a ramp
 * from those shares and fits the width table to it.
 */
#include "fonttext/font_ramp.h"

#include <vector>

#include "engine/narrow_cells.h"
#include "fonttext/font_face.h"
#include "fonttext/ink_share.h"

namespace textoril {

std::array<double, 256> measureFaceInkShares(const FontFace& face, Charset charsetChoice, Blank blankChoice) {
  const std::vector<int32_t> codes = inkRampMeasuredCodes(charsetChoice, blankChoice);
  // Lives outside the lambda because the returned coverage points into its pixels; the next glyph
  // drawn overwrites them.
  GlyphImage current;
  return measureInkShares(codes, face.advances(), kAdvanceUnitsPerPixel, face.lineHeight(),
                          [&face, &current](int32_t code) -> std::optional<GlyphCoverage> {
                            current = face.renderGlyph(static_cast<uint8_t>(code), 0);
                            if (current.width <= 0 || current.height <= 0) return std::nullopt;
                            return GlyphCoverage{current.width,   current.height,     current.width,
                                                 current.coverage.data(), current.left, current.top};
                          });
}

FontRamp buildFontRamp(const FontFace& face, const GlyphWidthTable& table, Charset charsetChoice,
                       Blank blankChoice) {
  FontRamp result;
  const std::array<double, 256> shares = measureFaceInkShares(face, charsetChoice, blankChoice);
  // The shares were measured against the face's own advances, while the choice weighs the table's.
  // Narrowing needs the finished ramp, so it comes last.
  result.built = buildInkRamp(charsetChoice, blankChoice, shares, table.advanceWidth);
  result.narrowTable = narrowCellTable(table, result.built.ramp, blankChoice);
  return result;
}

}  // namespace textoril
