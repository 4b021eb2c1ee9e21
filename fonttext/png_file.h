// The drawn character picture as the bytes of an 8-bit grey PNG file.
#pragma once

#include <string>

#include "fonttext/text_picture.h"

namespace textoril {

// Empty, with `error` set, when libpng cannot encode the picture.
std::string encodeGreyPng(const GreyPicture& picture, std::string& error);

}  // namespace textoril
