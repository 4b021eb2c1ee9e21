#include "fonttext/png_file.h"

#include <png.h>

#include <csetjmp>
#include <exception>

namespace textoril {
namespace {

struct Encoding {
  std::string* bytes;
  std::string* error;
  bool outOfMemory = false;
};

void appendBytes(png_structp png, png_bytep data, size_t length) {
  auto* encoding = static_cast<Encoding*>(png_get_io_ptr(png));
  try {
    encoding->bytes->append(reinterpret_cast<const char*>(data), length);
  } catch (const std::exception&) {
    encoding->outOfMemory = true;
  }
  // Outside the handler: png_error does not return.
  if (encoding->outOfMemory) png_error(png, "out of memory");
}

void noFlush(png_structp) {}

void recordError(png_structp png, png_const_charp message) {
  auto* encoding = static_cast<Encoding*>(png_get_error_ptr(png));
  if (encoding->error->empty()) *encoding->error = message;
  png_longjmp(png, 1);
}

void ignoreWarning(png_structp, png_const_charp) {}

// One pass through the compressor, the bytes appended as they come (the
// simplified writer would compress twice: once for the size, once into it).
// `pixels` holds height rows of width x channels bytes (1: grey, 3: RGB).
Status encodePng(int32_t width, int32_t height, int channels, const uint8_t* pixels, std::string& bytes) {
  bytes.clear();
  std::string error;
  Encoding encoding{&bytes, &error};
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &encoding, recordError, ignoreWarning);
  if (png == nullptr) return Status::OutOfMemory();
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_write_struct(&png, nullptr);
    return Status::OutOfMemory();
  }
  // Nothing with a destructor is made between here and the last libpng call.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    std::string().swap(bytes);
    if (encoding.outOfMemory) return Status::OutOfMemory();
    return Status::Error(Status::Code::ioError, error.empty() ? std::string(translate("PNG-Fehler"))
                                                              : substitute(translate("PNG-Fehler: %1"), {error}));
  }
  png_set_write_fn(png, &encoding, appendBytes, noFlush);
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
               channels == 3 ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  // A character picture is mostly paper with glyph edges, and many of its
  // rows repeat the row above (blank lines, the space between lines): the
  // "up" filter turns those into zeros, and the fastest compression level
  // packs such rows nearly as tightly as the default at a third of the time.
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_UP);
  png_set_compression_level(png, 1);
  png_set_sRGB(png, info, PNG_sRGB_INTENT_PERCEPTUAL);  // the levels are sRGB values
  png_write_info(png, info);
  const uint8_t* row = pixels;
  const size_t rowBytes = static_cast<size_t>(width) * static_cast<size_t>(channels);
  for (int32_t y = 0; y < height; ++y, row += rowBytes) {
    png_write_row(png, const_cast<png_bytep>(row));
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return Status::Ok();
}

}  // namespace

Status encodeGreyPng(const GreyPicture& picture, std::string& png) {
  return encodePng(picture.width, picture.height, 1, picture.pixels.data(), png);
}

Status encodeRgbPng(const RgbPicture& picture, std::string& png) {
  return encodePng(picture.width, picture.height, 3, picture.pixels.data(), png);
}

}  // namespace textoril
