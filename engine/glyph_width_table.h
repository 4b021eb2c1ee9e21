// Measuring the font: advance width of every 8-bit code and the line height.
#pragma once

#include <array>
#include <cstdint>

#include "engine/engine.h"

namespace textoril {

// The table from the font's per-code advances (sub-pixel units; entry 0 is
// never read, the table's is 0) and its line height in pixels. An advance
// wider than the largest picture side is held there, so it fits 32 bits.
// cellAspect = maxAdvance / lineHeight (in pixels) rounded once to float;
// 1.0 when lineHeight is not positive, so a conversion still goes on.
GlyphWidthTable buildGlyphWidthTable(const std::array<int64_t, 256>& advances, int32_t lineHeight);

}  // namespace textoril
