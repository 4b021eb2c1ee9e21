// Where the quality benchmark gets its glyphs: how far each code advances the
// pen and the coverage bitmap it draws, for one font at one size.
#pragma once

#include <cstdint>
#include <optional>

#include "engine/engine.h"
#include "fonttext/ink_share.h"

namespace textoril::quality {

class GlyphSource {
 public:
  virtual ~GlyphSource() = default;
  // The pen's advance after the code, in 1/kAdvanceUnitsPerPixel px.
  virtual int64_t advance(int32_t code) const = 0;
  // The code's glyph as drawn (bearings against the pen on the baseline), or
  // nothing for a glyph that draws nothing. Valid until the next call.
  virtual std::optional<GlyphCoverage> glyph(int32_t code) const = 0;
  // Line pitch in whole pixels and the baseline's distance below a line's top.
  virtual int32_t lineHeight() const = 0;
  virtual int32_t ascent() const = 0;
};

}  // namespace textoril::quality
