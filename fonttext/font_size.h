// The measuring font's size: points at a logical resolution to whole pixels,
// the standard resolution and the largest size a font is opened at.
#pragma once

#include <cmath>

namespace textoril {

// The logical resolution of a desktop without scaling: the batch tool, which has
// no screen, measures at it, and so does the window where Qt reports no screen.
constexpr double kStandardLogicalDpi = 96.0;

// The largest em size a font is opened at; far beyond any size a font chooser
// offers, and where glyph pictures stay within reasonable memory.
constexpr int kLargestPixelSize = 4096;

// The em height in whole pixels: round(points x dpiY / 72), halves up.
// 8 points at 96 dpi are 11 pixels, 10 points 13, 9 points 12.
inline int emHeightPixels(int pointSize, double dpiY) {
  return static_cast<int>(std::lround(static_cast<double>(pointSize) * dpiY / 72.0));
}

}  // namespace textoril
