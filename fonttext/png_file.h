// The drawn character picture as the bytes of an 8-bit grey PNG file.
#pragma once

#include <string>

#include "fonttext/text_picture.h"

namespace textoril {

// Empty, with `error` set, when libpng cannot encode the picture.
std::string encodeGreyPng(const GreyPicture& picture, std::string& error);
// The same for a colour picture (8-bit RGB).
std::string encodeRgbPng(const RgbPicture& picture, std::string& error);

}  // namespace textoril
