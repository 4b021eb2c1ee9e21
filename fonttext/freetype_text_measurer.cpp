#include "fonttext/freetype_text_measurer.h"

#include <cstdint>
#include <limits>

#include "fonttext/font_face.h"

namespace textoril {

TextExtent FreeTypeTextMeasurer::measure(std::string_view bytes) {
  int64_t width = 0;
  for (const char byte : bytes) width += face_->advance(static_cast<uint8_t>(byte));
  constexpr int64_t kMax = std::numeric_limits<int32_t>::max();
  return TextExtent{static_cast<int32_t>(width < kMax ? width : kMax), face_->lineHeight()};
}

}  // namespace textoril
