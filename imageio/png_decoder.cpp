#include "imageio/png_decoder.h"

#include <png.h>

#include <csetjmp>

#include "common/checked_size.h"
#include "imageio/exif_orientation.h"
#include "imageio/load_limits.h"

namespace textoril {

namespace {

// Library messages never reach the user; an error returns to the setjmp of the
// C-style function that made the library call.
[[noreturn]] void pngError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void pngWarning(png_structp, png_const_charp) {}

// Ancillary chunks are small; anything bigger is hostile.
constexpr png_alloc_size_t kChunkMemory = png_alloc_size_t{8} << 20;
constexpr png_uint_32 kCachedChunks = 256;

// setjmp lives in these two functions only: no C++ object is alive in them, so
// a longjmp skips no destructor.
int readPngHeader(png_structp png, png_infop info, std::FILE* file) {
  if (setjmp(png_jmpbuf(png))) return 0;
  png_init_io(png, file);
  png_set_sig_bytes(png, 8);
  png_set_user_limits(png, static_cast<png_uint_32>(kMaxPictureSide),
                      static_cast<png_uint_32>(kMaxPictureSide));
  png_set_chunk_cache_max(png, kCachedChunks);
  png_set_chunk_malloc_max(png, kChunkMemory);
  png_read_info(png, info);
  return 1;
}

// What decode needs to know about the file, read once by the probe.
struct PngLayout {
  png_uint_32 height;
  int bitDepth;
  int colorType;
  bool interlaced;
  size_t rowBytes;  // bytes of one transformed row: width x 3, or x 4 with alpha
};

// Requests the transformations (each only where its colour type needs it: no
// gamma, no background, a tRNS chunk never becomes alpha), then reads every
// pass into the picture rows. libpng places each pass's pixels, so an
// interlaced file gives the same picture. Rows of a file without interlacing
// are final as soon as read and are reported one by one. A library error
// keeps the rows already written.
int readPngRows(png_structp png, png_infop info, const PngLayout* layout, uint8_t* topRow, size_t stride,
                int32_t ringRows, const RowReporter* rowsDone) {
  if (setjmp(png_jmpbuf(png))) return 0;
  if (layout->colorType == PNG_COLOR_TYPE_PALETTE) {
    png_set_palette_to_rgb(png);
    png_set_strip_alpha(png);
  } else if (layout->colorType == PNG_COLOR_TYPE_GRAY) {
    if (layout->bitDepth < 8) png_set_expand_gray_1_2_4_to_8(png);
    png_set_gray_to_rgb(png);
  } else if (layout->colorType == PNG_COLOR_TYPE_GRAY_ALPHA) {
    png_set_gray_to_rgb(png);
  }
  if (layout->bitDepth == 16) png_set_strip_16(png);
  png_set_bgr(png);
  const int passes = layout->interlaced ? png_set_interlace_handling(png) : 1;
  png_read_update_info(png, info);
  // Another layout than the one the picture was made for would write past a row.
  if (png_get_rowbytes(png, info) != layout->rowBytes) return 0;
  for (int pass = 0; pass < passes; ++pass) {
    for (png_uint_32 y = 0; y < layout->height; ++y) {
      png_read_row(png, streamedRow(topRow, stride, passes == 1 ? ringRows : 0, y), nullptr);
      if (passes == 1) rowsDone->report(static_cast<int32_t>(y + 1));
    }
  }
  return 1;
}

}  // namespace

PngDecoder::~PngDecoder() { release(); }

void PngDecoder::release() {
  if (png_ != nullptr) {
    png_structp png = png_;
    png_infop info = info_;
    png_destroy_read_struct(&png, info != nullptr ? &info : nullptr, nullptr);
  }
  png_ = nullptr;
  info_ = nullptr;
  width_ = 0;
  height_ = 0;
  orientation_ = PictureOrientation::asStored;
}

ProbeAnswer PngDecoder::probe(std::FILE* file, const std::string&) {
  release();
  png_byte signature[8];
  if (std::fread(signature, 1, sizeof signature, file) != sizeof signature ||
      png_sig_cmp(signature, 0, sizeof signature) != 0) {
    return ProbeAnswer::notThisFormat;
  }
  png_ = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, pngError, pngWarning);
  if (png_ == nullptr) return ProbeAnswer::notThisFormat;
  info_ = png_create_info_struct(png_);
  if (info_ == nullptr || !readPngHeader(png_, info_, file)) {
    release();
    return ProbeAnswer::notThisFormat;
  }
  const png_uint_32 width = png_get_image_width(png_, info_);
  const png_uint_32 height = png_get_image_height(png_, info_);
  if (!pictureSizeAllowed(width, height)) {
    release();
    return ProbeAnswer::notThisFormat;
  }
  width_ = static_cast<int32_t>(width);
  height_ = static_cast<int32_t>(height);
  bitDepth_ = png_get_bit_depth(png_, info_);
  colorType_ = png_get_color_type(png_, info_);
  interlaced_ = png_get_interlace_type(png_, info_) != PNG_INTERLACE_NONE;
  // An eXIf chunk counts only before the image data, where the header read finds it.
  png_uint_32 exifBytes = 0;
  png_bytep exif = nullptr;
  if (png_get_eXIf_1(png_, info_, &exifBytes, &exif) != 0) {
    orientation_ = orientationFromTag(exifOrientation(exif, exifBytes));
  }
  return (colorType_ & PNG_COLOR_MASK_ALPHA) != 0 ? ProbeAnswer::picture32 : ProbeAnswer::picture24;
}

bool PngDecoder::decode(uint8_t* topRow, size_t stride) {
  if (png_ == nullptr) return false;
  PngLayout layout{static_cast<png_uint_32>(height_), bitDepth_, colorType_, interlaced_, 0};
  const size_t channels = (colorType_ & PNG_COLOR_MASK_ALPHA) != 0 ? 4 : 3;
  const RowReporter reporter = rowReporter();
  const bool ok = checkedMultiply(static_cast<size_t>(width_), channels, layout.rowBytes) &&
                  readPngRows(png_, info_, &layout, topRow, stride, ringRows(), &reporter);
  release();
  return ok;
}

}  // namespace textoril
