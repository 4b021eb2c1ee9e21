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

class FontAnswerCache;

struct MeasuringFaceRequest {
  // UTF-8, as the font chooser names it ("Tahoma"); a foundry in brackets
  // ("Nimbus Sans [urw]") asks for that maker's font of the family.
  std::string faceName;
  int pointSize = 0;     // whole points
  bool bold = false;     // weight 700, else 400
  bool italic = false;
  double dpiY = kStandardLogicalDpi;  // the display's vertical logical resolution
  // Where fontconfig's answers are kept between runs (a short-lived program);
  // null: fontconfig is asked.
  FontAnswerCache* keptAnswers = nullptr;
};

struct MeasuringFace {
  // Advances in 1/65536 px (kAdvanceUnitsPerPixel), line height in whole px.
  GlyphWidthTable table;
  int pixelSize = 0;           // emHeightPixels of the request
  std::string family;          // the family of the file found ("Liberation Sans" for "Arial")
  bool familyFound = false;    // false: fontconfig's stand-in for a family it does not know
  std::string file;            // the font file and the face in it, to carry the font in a page
  int faceIndex = 0;
  // The opened face, to draw the glyphs as the browser does. Not thread-safe:
  // draw from one thread at a time.
  std::shared_ptr<const FontFace> face;
  // The request, to open the same font at another size (openDrawingFace).
  std::string faceName;
  bool bold = false;
  bool italic = false;
};

// The table of a face: its advances in 1/65536 px as a browser lays the text
// out (no kerning, no ligatures), its line height in whole px.
GlyphWidthTable glyphWidthTableOf(const FontFace& face);

// Empty for an empty face name, an em height outside 1..kLargestPixelSize, or
// when fontconfig or FreeType cannot give any font at all. A family fontconfig
// does not know still gives a face (its stand-in, familyFound false), as a
// browser would draw the text with it.
std::optional<MeasuringFace> openMeasuringFace(const MeasuringFaceRequest& request);

// The same at an em height already in pixels (a font the window made with
// emHeightPixels); empty as above.
std::optional<MeasuringFace> openMeasuringFaceAtPixels(const std::string& faceName, int pixelSize, bool bold,
                                                       bool italic, FontAnswerCache* keptAnswers = nullptr);

// The font of the same request resolved and opened at another em height, to
// draw its glyphs on a screen with more device pixels per logical pixel, as a
// browser draws a page zoomed by the screen's scale. Null as above.
std::shared_ptr<const FontFace> openDrawingFace(const std::string& faceName, int pixelSize, bool bold, bool italic);

}  // namespace textoril
