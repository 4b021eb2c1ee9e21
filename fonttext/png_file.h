// The drawn character picture as the bytes of an 8-bit grey PNG file.
#pragma once

#include <string>

#include "common/status.h"
#include "fonttext/text_picture.h"

namespace textoril {

// Sets `png` to the file's bytes. Not OK, with `png` empty, when libpng
// cannot encode the picture (outOfMemory, or libpng's own reason).
Status encodeGreyPng(const GreyPicture& picture, std::string& png);
// The same for a colour picture (8-bit RGB).
Status encodeRgbPng(const RgbPicture& picture, std::string& png);

}  // namespace textoril
