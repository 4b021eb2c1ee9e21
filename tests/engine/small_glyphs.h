// Small made-up fonts for the shape layout: glyphs drawn as boxes of ink.
#pragma once

#include <cstdint>

#include "engine/shape_layout.h"

namespace textoril::testing {

constexpr int32_t kPx = kAdvanceUnitsPerPixel;

// A glyph drawn as a box of ink (same drawing at every phase, shifted by
// whole pixels only, which is enough for the layout's arithmetic).
inline ShapeCandidate boxGlyph(int32_t code, int32_t advance, int32_t left, int32_t row, int32_t width, int32_t height,
                        float ink, uint32_t pattern = 0) {
  ShapeCandidate candidate;
  candidate.code = code;
  candidate.advance = advance;
  for (int32_t phase = 0; phase < kShapePhases; ++phase) {
    ShapeDrawing& drawing = candidate.drawings[static_cast<size_t>(phase)];
    drawing.left = left;
    drawing.row = row;
    drawing.width = width;
    drawing.height = height;
    drawing.coverage.resize(static_cast<size_t>(width) * static_cast<size_t>(height));
    for (size_t i = 0; i < drawing.coverage.size(); ++i) {
      // A pattern bit left out makes the glyph's shape uneven (a stroke, a hole).
      drawing.coverage[i] = ((pattern >> (i % 32)) & 1u) != 0 ? ink * 0.25f : ink;
    }
  }
  return candidate;
}

// A stored bitmap drawn at the pen phases as the face draws one: each pixel
// spread linearly over the two columns it covers, one column wider.
inline void resampleAtPhases(ShapeCandidate& candidate) {
  const ShapeDrawing whole = candidate.drawings[0];
  for (int32_t phase = 1; phase < kShapePhases; ++phase) {
    const float f = static_cast<float>(phase) / kShapePhases;
    ShapeDrawing& drawing = candidate.drawings[static_cast<size_t>(phase)];
    drawing = whole;
    drawing.width = whole.width + 1;
    drawing.coverage.assign(static_cast<size_t>(drawing.width) * static_cast<size_t>(drawing.height), 0.0f);
    for (int32_t y = 0; y < whole.height; ++y) {
      for (int32_t x = 0; x < drawing.width; ++x) {
        const float here = x < whole.width ? whole.coverage[static_cast<size_t>(y * whole.width + x)] : 0.0f;
        const float left = x > 0 ? whole.coverage[static_cast<size_t>(y * whole.width + x - 1)] : 0.0f;
        drawing.coverage[static_cast<size_t>(y * drawing.width + x)] = (1.0f - f) * here + f * left;
      }
    }
  }
}

// A small font with line height 4: a blank, a thin bar, a wide block (drawn
// anew at each phase), a fractional-width glyph (the last only where
// `fractional`).
inline ShapeGlyphSet smallSet(bool fractional) {
  ShapeGlyphSet set;
  set.lineHeight = 4;
  set.cellAdvance = 2 * kPx;
  set.candidates.push_back(boxGlyph(' ', kPx + kPx / 4, 0, 0, 0, 0, 0.0f));
  set.candidates.push_back(boxGlyph('l', kPx, 0, 0, 1, 4, 1.0f));
  set.candidates.push_back(boxGlyph('M', 2 * kPx + kPx / 2, 0, 1, 3, 3, 0.9f, 0x0f0u));
  resampleAtPhases(set.candidates.back());
  set.candidates.push_back(boxGlyph('-', 2 * kPx, -1, 2, 3, 1, 0.8f));
  if (fractional) set.candidates.push_back(boxGlyph('o', 3 * kPx - 4321, 0, 1, 2, 2, 0.7f, 0x5u));
  return set;
}

}  // namespace textoril::testing
