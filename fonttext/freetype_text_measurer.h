// The glyph width table's text measurement over a FreeType font face: widths
// in 1/65536 px as a browser lays the text out, height the face's line height.
#pragma once

#include "engine/text_measurer.h"

namespace textoril {

class FontFace;

class FreeTypeTextMeasurer final : public TextMeasurer {
 public:
  // `face` may be null (no font could be opened): there is no surface then and
  // the table comes out all zero. Not owned; must outlive the measurer.
  explicit FreeTypeTextMeasurer(const FontFace* face) : face_(face) {}

  bool openSurface() override { return face_ != nullptr; }
  void selectFont() override {}
  // Width: the sum of the codes' advances (no kerning, no ligatures), in
  // 1/65536 px, held at the largest int32 for absurdly long strings. Height:
  // the face's line height in whole px.
  TextExtent measure(std::string_view bytes) override;
  void closeSurface() override {}

 private:
  const FontFace* face_;
};

}  // namespace textoril
