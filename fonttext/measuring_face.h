// The measuring font as both front ends open it: a face name, a point size,
// bold and italic, and the logical resolution they are shown at, resolved
// through fontconfig and measured with FreeType as the desktop's web browsers
// lay the text out. Widget-free and Qt-free: the batch tool measures without
// starting a GUI toolkit, and the window draws its preview from the same face.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "engine/engine.h"
#include "fonttext/font_face.h"

namespace textoril {

// The logical resolution of a desktop without scaling: the batch tool, which has
// no screen, measures at it, and so does the window where Qt reports no screen.
constexpr double kStandardLogicalDpi = 96.0;

// The em height in whole pixels: round(points x dpiY / 72), halves up.
// 8 points at 96 dpi are 11 pixels, 10 points 13, 9 points 12.
int emHeightPixels(int pointSize, double dpiY);

struct MeasuringFaceRequest {
  std::string faceName;  // UTF-8, as the font chooser names it ("Tahoma")
  int pointSize = 0;     // whole points
  bool bold = false;     // weight 700, else 400
  bool italic = false;
  double dpiY = kStandardLogicalDpi;  // the display's vertical logical resolution
};

struct MeasuringFace {
  // Advances in 1/65536 px (kAdvanceUnitsPerPixel), line height in whole px.
  GlyphWidthTable table;
  int pixelSize = 0;           // emHeightPixels of the request
  std::string family;          // the family of the file found ("Liberation Sans" for "Arial")
  bool familyFound = false;    // false: fontconfig's stand-in for a family it does not know
  // The opened face, to draw the glyphs as the browser does. Not thread-safe:
  // draw from one thread at a time.
  std::shared_ptr<const FontFace> face;
};

// Empty for an empty face name, an em height outside 1..kLargestPixelSize, or
// when fontconfig or FreeType cannot give any font at all. A family fontconfig
// does not know still gives a face (its stand-in, familyFound false), as a
// browser would draw the text with it.
std::optional<MeasuringFace> openMeasuringFace(const MeasuringFaceRequest& request);

// The same at an em height already in pixels (a font the window made with
// emHeightPixels); empty as above.
std::optional<MeasuringFace> openMeasuringFaceAtPixels(const std::string& faceName, int pixelSize, bool bold,
                                                       bool italic);

}  // namespace textoril
