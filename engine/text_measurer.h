// The platform's text measurement as the glyph width table needs it. The window
// layer implements it with the real font; tests script it.
#pragma once

#include <cstdint>
#include <string_view>

namespace textoril {

struct TextExtent {
  int64_t width = 0;   // in kAdvanceUnitsPerPixel units (engine.h); 64 bits for long strings
  int32_t height = 0;  // whole pixels
};

class TextMeasurer {
 public:
  virtual ~TextMeasurer() = default;

  // Opens a drawing surface. Returns false when none can be had; every
  // measurement then counts as 0 and nothing else is called.
  virtual bool openSurface() = 0;
  // Selects the measuring font into the open surface (the surface's default
  // font stays when that fails).
  virtual void selectFont() = 0;
  // Width (advance of the whole string, in sub-pixel units) and height (one
  // line, in pixels) of an 8-bit Windows-1252 string. Never called with an
  // empty string.
  virtual TextExtent measure(std::string_view bytes) = 0;
  virtual void closeSurface() = 0;
};

}  // namespace textoril
