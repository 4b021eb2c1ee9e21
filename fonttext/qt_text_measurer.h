// Measures 8-bit text in the measuring font on a paint device (the main
// window, or an image in the batch tool) for the glyph width table.
#pragma once

#include <QFont>
#include <QFontMetrics>

#include <optional>

#include "engine/engine.h"
#include "engine/text_measurer.h"

class QPaintDevice;

namespace textoril {

class QtTextMeasurer final : public TextMeasurer {
 public:
  // `font` may be null (no measuring font loaded): the device's default font
  // is measured then. Neither pointer is owned; both must outlive the measurer.
  QtTextMeasurer(const QFont* font, const QPaintDevice* surface);

  bool openSurface() override;
  void selectFont() override;
  // The sum of each character's advance as the preview lays it out (kerning is
  // off, so that is the string's width); a control code such as the tab gives
  // the width of the glyph the font shows for it, never a tab stop or a line
  // break. Width in sub-pixel units (Qt gives whole pixels here), height in
  // pixels: ascent + descent, the preview's line pitch.
  TextExtent measure(std::string_view bytes) override;
  void closeSurface() override;

 private:
  int32_t advance(unsigned char code) const;

  const QFont* font_;
  const QPaintDevice* surface_;
  std::optional<QFontMetrics> metrics_;
};

// The glyph width table of `font` measured on an image: the font has a pixel
// size, so the device's resolution does not enter the advances.
GlyphWidthTable measureGlyphWidthsOnImage(const QFont& font);

}  // namespace textoril
