/*
 * Encodes an 8-bit grey picture as PNG bytes in memory through libpng's simplified API; a failure
 * returns an empty string with libpng's message in error.
 */
#include "cli/png_file.h"

#include <png.h>

namespace textoril {

std::string encodeGreyPng(const GreyPicture& picture, std::string& error) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(picture.width);
  image.height = static_cast<png_uint_32>(picture.height);
  image.format = PNG_FORMAT_GRAY;
  // First the size, then the bytes into a buffer of that size.
  png_alloc_size_t size = 0;
  // The null buffer makes libpng only report the size; row stride 0 means rows packed without
  // padding, width bytes each.
  if (!png_image_write_to_memory(&image, nullptr, &size, 0, picture.pixels.data(), 0, nullptr)) {
    error = image.message;
    png_image_free(&image);
    return {};
  }
  std::string bytes(size, '\0');
  if (!png_image_write_to_memory(&image, bytes.data(), &size, 0, picture.pixels.data(), 0, nullptr)) {
    error = image.message;
    png_image_free(&image);
    return {};
  }
  // The second call set size to the bytes actually written.
  bytes.resize(size);
  return bytes;
}

}  // namespace textoril
