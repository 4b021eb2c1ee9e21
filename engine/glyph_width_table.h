// Measuring the font: advance width of every 8-bit code and the line height.
#pragma once

#include "engine/engine.h"
#include "engine/text_measurer.h"

namespace textoril {

// Measures codes 1..255 one by one (code 0 is never sent; its entry is 0) and
// the line height of the 255-character string of codes 1..255. Without a
// surface every value is 0. Advances in sub-pixel units, the line height in
// pixels. cellAspect = maxAdvance / lineHeight (in pixels) rounded once
// to float; 1.0 when lineHeight is not positive, so the conversion goes on.
GlyphWidthTable buildGlyphWidthTable(TextMeasurer& measurer);

}  // namespace textoril
