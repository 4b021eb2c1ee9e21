#include "imageio/heif_decoder.h"

#include <libheif/heif.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "imageio/file_bytes.h"
#include "imageio/library_memory.h"
#include "imageio/load_limits.h"

namespace textoril {

namespace {

// Working memory of the library per pixel of the primary image: the decoded
// planes (up to 16 bits a sample, with alpha) and the interleaved copy.
constexpr uint64_t kLibraryBytesPerPixel = 12;

// An ISO base media file: its first box is "ftyp".
bool ftypFirst(const unsigned char* start) { return std::memcmp(start + 4, "ftyp", 4) == 0; }

}  // namespace

HeifDecoder::HeifDecoder() { heif_init(nullptr); }

HeifDecoder::~HeifDecoder() {
  release();
  heif_deinit();
}

void HeifDecoder::release() {
  if (handle_ != nullptr) heif_image_handle_release(handle_);
  if (context_ != nullptr) heif_context_free(context_);
  handle_ = nullptr;
  context_ = nullptr;
  copy_.clear();
  copy_.shrink_to_fit();
  width_ = 0;
  height_ = 0;
  alpha_ = false;
}

ProbeAnswer HeifDecoder::probe(std::FILE* file, const std::string&) {
  release();
  unsigned char start[32];
  const size_t got = std::fread(start, 1, sizeof start, file);
  if (got < 12 || !ftypFirst(start)) return ProbeAnswer::notThisFormat;
  // Other files of the same family (video, JPEG 2000) are not this reader's.
  const heif_filetype_result kind = heif_check_filetype(start, static_cast<int>(got));
  if (kind == heif_filetype_no) return ProbeAnswer::notThisFormat;
  if (kind != heif_filetype_yes_supported) return ProbeAnswer::unreadable;
  std::rewind(file);
  if (!readRestOfFile(file, copy_)) {
    release();
    return ProbeAnswer::unreadable;
  }
  context_ = heif_context_alloc();
  if (context_ == nullptr) {
    release();
    return ProbeAnswer::unreadable;
  }
  // The library's own limit counts pixels as the square of a side.
  const double side = std::floor(std::sqrt(static_cast<double>(loadLimits().maxPixels)));
  heif_context_set_maximum_image_size_limit(context_, static_cast<int>(std::min<double>(side, kMaxPictureSide)));
  if (heif_context_read_from_memory_without_copy(context_, copy_.data(), copy_.size(), nullptr).code !=
          heif_error_Ok ||
      heif_context_get_primary_image_handle(context_, &handle_).code != heif_error_Ok) {
    release();
    return ProbeAnswer::unreadable;
  }
  // Sides after the file's own turning and cropping.
  const int width = heif_image_handle_get_width(handle_);
  const int height = heif_image_handle_get_height(handle_);
  if (!pictureSizeAllowed(width, height) ||
      static_cast<uint64_t>(width) * static_cast<uint64_t>(height) * kLibraryBytesPerPixel >
          libraryMemoryFor(static_cast<uint64_t>(width), static_cast<uint64_t>(height), kLibraryBytesPerPixel,
                           copy_.size(), loadLimits().maxLibraryMemory)) {
    release();
    return ProbeAnswer::unreadable;
  }
  width_ = width;
  height_ = height;
  alpha_ = heif_image_handle_has_alpha_channel(handle_) != 0;
  return alpha_ ? ProbeAnswer::picture32 : ProbeAnswer::picture24;
}

bool HeifDecoder::decode(uint8_t* topRow, size_t stride) {
  if (handle_ == nullptr) return false;
  heif_decoding_options* options = heif_decoding_options_alloc();
  if (options == nullptr) {
    release();
    return false;
  }
  options->convert_hdr_to_8bit = 1;
  heif_image* image = nullptr;
  const heif_error error = heif_decode_image(handle_, &image, heif_colorspace_RGB,
                                             alpha_ ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB,
                                             options);
  heif_decoding_options_free(options);
  bool ok = error.code == heif_error_Ok && image != nullptr;
  int sourceStride = 0;
  const uint8_t* source = ok ? heif_image_get_plane_readonly(image, heif_channel_interleaved, &sourceStride) : nullptr;
  ok = source != nullptr && heif_image_get_width(image, heif_channel_interleaved) == width_ &&
       heif_image_get_height(image, heif_channel_interleaved) == height_ &&
       heif_image_get_bits_per_pixel_range(image, heif_channel_interleaved) == 8;
  if (ok) {
    const size_t pixelBytes = alpha_ ? 4 : 3;
    for (int32_t y = 0; y < height_; ++y) {
      const uint8_t* in = source + static_cast<size_t>(y) * static_cast<size_t>(sourceStride);
      uint8_t* out = topRow + static_cast<size_t>(y) * stride;
      for (int32_t x = 0; x < width_; ++x, in += pixelBytes, out += pixelBytes) {
        out[0] = in[2];
        out[1] = in[1];
        out[2] = in[0];
        if (pixelBytes == 4) out[3] = in[3];
      }
    }
  }
  if (image != nullptr) heif_image_release(image);
  release();
  return ok;
}

}  // namespace textoril
