#include "fonttext/qt_text_measurer.h"

#include <QPaintDevice>

#include "fonttext/windows1252.h"

namespace textoril {

QtTextMeasurer::QtTextMeasurer(const QFont* font, const QPaintDevice* surface)
    : font_(font), surface_(surface) {}

bool QtTextMeasurer::openSurface() {
  if (surface_ == nullptr) return false;
  metrics_.emplace(QFont(), surface_);
  return true;
}

void QtTextMeasurer::selectFont() {
  if (font_ != nullptr) metrics_.emplace(*font_, surface_);
}

int32_t QtTextMeasurer::advance(unsigned char code) const {
  const QChar character(windows1252ToUnicode(code));
  // Control codes: the glyph the font has for them. The text engine would
  // turn a tab into a jump to the next tab stop and a line feed into a break.
  if (character.category() == QChar::Other_Control) return metrics_->horizontalAdvance(character);
  // Everything else as the text engine lays it out in the preview; its hinted
  // advances can differ by a pixel from the bare glyph metrics ("W" in Arial 10).
  return metrics_->horizontalAdvance(QString(character));
}

TextExtent QtTextMeasurer::measure(std::string_view bytes) {
  if (!metrics_ || bytes.empty()) return {};
  // Qt's advances here are whole pixels.
  int64_t width = 0;
  for (unsigned char code : bytes) width += advance(code);
  return {width * kAdvanceUnitsPerPixel, metrics_->height()};
}

void QtTextMeasurer::closeSurface() { metrics_.reset(); }

}  // namespace textoril
