// Cells as narrow as a measured ramp: with a font ramp only its characters
// and the blank are ever written, so only they need to fit a cell.
#pragma once

#include <cstdint>

#include "engine/conversion_controls.h"
#include "engine/engine.h"
#include "engine/ink_ramp.h"

namespace textoril {

// The table the renderer and the height correction use with `ramp`: the
// advances unchanged, maxAdvance the largest advance among the ramp's ink
// characters and the blank of `blankChoice` (0 when none is positive), and
// cellAspect = maxAdvance / lineHeight in pixels rounded once to float (1.0
// without a positive line height), as the table is built. An empty ramp
// leaves the table as it is (the fixed ramps use it whole).
GlyphWidthTable narrowCellTable(const GlyphWidthTable& table, const InkRamp& ramp, Blank blankChoice);

}  // namespace textoril
