// Measures 8-bit text with Qt's own text layout on a paint device: whole-pixel,
// fully hinted advances. Neither front end measures this way (both use the
// browser-faithful FreeType face); the ramp quality benchmark still draws and
// measures through Qt.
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

}  // namespace textoril
