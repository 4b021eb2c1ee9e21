/*
 * Adds up the face's advances byte by byte in 64 bits; measuring needs a face that is not null.
 */
#include "fonttext/freetype_text_measurer.h"

#include <cstdint>

#include "fonttext/font_face.h"

namespace textoril {

TextExtent FreeTypeTextMeasurer::measure(std::string_view bytes) {
  int64_t width = 0;
  for (const char byte : bytes) width += face_->advance(static_cast<uint8_t>(byte));
  return TextExtent{width, face_->lineHeight()};
}

}  // namespace textoril
