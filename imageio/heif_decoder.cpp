/*
 * Decodes the primary image of a HEIF or AVIF file through libheif, whose functions are looked up
 * by name at run time. The probe reads the whole file into memory, opens a library context over
 * those bytes, checks the sides and the memory needed, and keeps the image handle. Decoding turns
 * that handle into 8-bit RGB or RGBA and writes it to the caller's rows in BGR order. A successful
 * probe must come first and serves a single decode, which frees the handle, the context and the
 * file bytes when it ends.
 */
#include "imageio/heif_decoder.h"

#include <libheif/heif.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>

#include "common/translation.h"
#include "imageio/file_bytes.h"
#include "imageio/library_memory.h"
#include "imageio/load_failure.h"
#include "imageio/load_limits.h"
#include "imageio/shared_library.h"

namespace textoril {

namespace {

// Working memory of the library per pixel of the primary image: the decoded
// planes (up to 16 bits a sample, with alpha) and the interleaved copy.
constexpr uint64_t kLibraryBytesPerPixel = 12;

constexpr char kFormat[] = "HEIF";

// The library's error in the user's words.
Status heifFailure(const heif_error& error) {
  // Only a lack of memory keeps a status of its own; other codes become a damaged picture with a
  // reason. The default also takes heif_error_Ok, which decode passes when the library reports
  // success but hands over no image.
  switch (error.code) {
    case heif_error_Memory_allocation_error: return Status::OutOfMemory();
    case heif_error_Unsupported_feature:
    case heif_error_Unsupported_filetype: return pictureDamaged(kFormat, translate("nicht unterstützte Variante"));
    case heif_error_Decoder_plugin_error: return pictureDamaged(kFormat, translate("Bilddaten fehlen oder sind fehlerhaft"));
    default: return pictureDamaged(kFormat, translate("fehlerhafter Aufbau"));
  }
}

// An ISO base media file: its first box is "ftyp".
bool ftypFirst(const unsigned char* start) { return std::memcmp(start + 4, "ftyp", 4) == 0; }

// The library's functions, found once; null when the library is not there.
struct HeifFunctions {
  // The members bear the names of the library's functions, so the leading :: is what makes
  // decltype take the signature from libheif's header. decltype does not evaluate its operand, so
  // this creates no link-time reference to the library.
  decltype(&::heif_check_filetype) heif_check_filetype = nullptr;
  decltype(&::heif_context_alloc) heif_context_alloc = nullptr;
  decltype(&::heif_context_free) heif_context_free = nullptr;
  decltype(&::heif_context_get_primary_image_handle) heif_context_get_primary_image_handle = nullptr;
  decltype(&::heif_context_read_from_memory_without_copy) heif_context_read_from_memory_without_copy = nullptr;
  decltype(&::heif_context_set_maximum_image_size_limit) heif_context_set_maximum_image_size_limit = nullptr;
  decltype(&::heif_decode_image) heif_decode_image = nullptr;
  decltype(&::heif_decoding_options_alloc) heif_decoding_options_alloc = nullptr;
  decltype(&::heif_decoding_options_free) heif_decoding_options_free = nullptr;
  decltype(&::heif_image_get_bits_per_pixel_range) heif_image_get_bits_per_pixel_range = nullptr;
  decltype(&::heif_image_get_height) heif_image_get_height = nullptr;
  decltype(&::heif_image_get_plane_readonly) heif_image_get_plane_readonly = nullptr;
  decltype(&::heif_image_get_width) heif_image_get_width = nullptr;
  decltype(&::heif_image_handle_get_height) heif_image_handle_get_height = nullptr;
  decltype(&::heif_image_handle_get_width) heif_image_handle_get_width = nullptr;
  decltype(&::heif_image_handle_has_alpha_channel) heif_image_handle_has_alpha_channel = nullptr;
  decltype(&::heif_image_handle_release) heif_image_handle_release = nullptr;
  decltype(&::heif_image_release) heif_image_release = nullptr;
  decltype(&::heif_init) heif_init = nullptr;
};

// The static is initialised on the first call, even with several threads, and a failed lookup is
// remembered as well. The pointer returned leads into that static and needs no freeing.
const HeifFunctions* heifFunctions() {
  static const std::optional<HeifFunctions> functions = []() -> std::optional<HeifFunctions> {
    // Static, because the function pointers returned from the lambda lead into this library and
    // are used long after the lambda has ended.
    static const SharedLibrary library{TEXTORIL_HEIF_LIBRARY};
    HeifFunctions f;
    // All or nothing: one missing name gives an empty result, so callers test the table pointer
    // once instead of testing single functions.
    const bool found = library.find("heif_check_filetype", f.heif_check_filetype) &&
         library.find("heif_context_alloc", f.heif_context_alloc) &&
         library.find("heif_context_free", f.heif_context_free) &&
         library.find("heif_context_get_primary_image_handle", f.heif_context_get_primary_image_handle) &&
         library.find("heif_context_read_from_memory_without_copy", f.heif_context_read_from_memory_without_copy) &&
         library.find("heif_context_set_maximum_image_size_limit", f.heif_context_set_maximum_image_size_limit) &&
         library.find("heif_decode_image", f.heif_decode_image) &&
         library.find("heif_decoding_options_alloc", f.heif_decoding_options_alloc) &&
         library.find("heif_decoding_options_free", f.heif_decoding_options_free) &&
         library.find("heif_image_get_bits_per_pixel_range", f.heif_image_get_bits_per_pixel_range) &&
         library.find("heif_image_get_height", f.heif_image_get_height) &&
         library.find("heif_image_get_plane_readonly", f.heif_image_get_plane_readonly) &&
         library.find("heif_image_get_width", f.heif_image_get_width) &&
         library.find("heif_image_handle_get_height", f.heif_image_handle_get_height) &&
         library.find("heif_image_handle_get_width", f.heif_image_handle_get_width) &&
         library.find("heif_image_handle_has_alpha_channel", f.heif_image_handle_has_alpha_channel) &&
         library.find("heif_image_handle_release", f.heif_image_handle_release) &&
         library.find("heif_image_release", f.heif_image_release) &&
         library.find("heif_init", f.heif_init);
    if (!found) return std::nullopt;
    f.heif_init(nullptr);  // once for the process: it registers the codec plugins
    return f;
  }();
  return functions ? &*functions : nullptr;
}

}  // namespace

HeifDecoder::HeifDecoder() = default;

HeifDecoder::~HeifDecoder() { release(); }

// Can be called at any time and repeatedly: the pointers are null afterwards, so a second call
// frees nothing.
void HeifDecoder::release() {
  // With nothing open the library is not looked up, so a decoder that met only other formats does
  // not load it here.
  if (handle_ != nullptr || context_ != nullptr) {
    const HeifFunctions* heif = heifFunctions();  // loaded, since it made them
    if (handle_ != nullptr) heif->heif_image_handle_release(handle_);
    if (context_ != nullptr) heif->heif_context_free(context_);
  }
  handle_ = nullptr;
  context_ = nullptr;
  // Cleared only after the context is freed, because the context reads from these bytes without a
  // copy of its own. clear() alone would keep the capacity, hence the request to shrink.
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
  // Twelve bytes hold the box length, the "ftyp" mark and the major brand. The length test comes
  // first because ftypFirst reads bytes 4 to 7.
  if (got < 12 || !ftypFirst(start)) return ProbeAnswer::notThisFormat;
  const HeifFunctions* heif = heifFunctions();
  if (heif == nullptr) return refuse(pictureDamaged(kFormat, translate("Bibliothek fehlt")));
  // Other files of the same family (video, JPEG 2000) are not this reader's.
  const heif_filetype_result kind = heif->heif_check_filetype(start, static_cast<int>(got));
  if (kind == heif_filetype_no) return ProbeAnswer::notThisFormat;
  // Both an unsupported brand and an undecided answer end here.
  if (kind != heif_filetype_yes_supported) return refuse(pictureDamaged(kFormat, translate("nicht unterstützte Variante")));
  // The first bytes were already consumed by the check above; without the rewind the copy would
  // lack the start of the file.
  std::rewind(file);
  if (!readRestOfFile(file, copy_)) {
    release();
    return refuse(Status::OutOfMemory());
  }
  context_ = heif->heif_context_alloc();
  if (context_ == nullptr) {
    release();
    return refuse(Status::OutOfMemory());
  }
  // The library's own limit counts pixels as the square of a side.
  const double side = std::floor(std::sqrt(static_cast<double>(loadLimits().maxPixels)));
  // A limit of 50,000,000 pixels gives a side of 7071, whose square, 49,999,041, stays within it.
  // Set before the file is read so that it already holds during parsing.
  heif->heif_context_set_maximum_image_size_limit(context_, static_cast<int>(std::min<double>(side, kMaxPictureSide)));
  // From here on copy_ must not be changed or resized until the context is freed, as the context
  // points into it.
  heif_error error = heif->heif_context_read_from_memory_without_copy(context_, copy_.data(), copy_.size(), nullptr);
  if (error.code == heif_error_Ok) error = heif->heif_context_get_primary_image_handle(context_, &handle_);
  if (error.code != heif_error_Ok) {
    // This frees the context, yet the error can still be judged below: only its code and subcode
    // are used, and they are held by value.
    release();
    // The library's own size limit speaks of the sides the file declares.
    return refuse(error.code == heif_error_Memory_allocation_error &&
                          error.subcode == heif_suberror_Security_limit_exceeded
                      ? pictureSidesBeyondLimit()
                      : heifFailure(error));
  }
  // Sides after the file's own turning and cropping.
  const int width = heif->heif_image_handle_get_width(handle_);
  const int height = heif->heif_image_handle_get_height(handle_);
  if (Status sides = checkPictureSize(kFormat, width, height); !sides) {
    release();
    return refuse(std::move(sides));
  }
  // A 4000 x 3000 image needs 12,000,000 x 12 = 144,000,000 bytes; it is refused if the allowance
  // worked out from its sides, the file's length and the load limit is smaller.
  if (static_cast<uint64_t>(width) * static_cast<uint64_t>(height) * kLibraryBytesPerPixel >
      libraryMemoryFor(static_cast<uint64_t>(width), static_cast<uint64_t>(height), kLibraryBytesPerPixel,
                       copy_.size(), loadLimits().maxLibraryMemory)) {
    release();
    return refuse(pictureDataTooShort(kFormat, width, height));
  }
  width_ = width;
  height_ = height;
  // Decides both the depth announced to the caller and the layout decode asks for, so the two
  // agree on 3 or 4 bytes a pixel.
  alpha_ = heif->heif_image_handle_has_alpha_channel(handle_) != 0;
  return alpha_ ? ProbeAnswer::picture32 : ProbeAnswer::picture24;
}

// Needs room for height_ rows, stride bytes apart, of width_ times 3 or 4 bytes. The sides are
// back to 0 afterwards, and a second call without a new probe finds no handle and reports a
// picture without pixels.
Status HeifDecoder::decode(uint8_t* topRow, size_t stride) {
  if (handle_ == nullptr) return pictureWithoutPixels(kFormat);
  const HeifFunctions* heif = heifFunctions();
  heif_decoding_options* options = heif->heif_decoding_options_alloc();
  if (options == nullptr) {
    release();
    return Status::OutOfMemory();
  }
  // Brings deeper samples down to 8 bits, which the check for 8 bits below and the bytewise copy
  // rely on.
  options->convert_hdr_to_8bit = 1;
  heif_image* image = nullptr;
  const heif_error error = heif->heif_decode_image(handle_, &image, heif_colorspace_RGB,
                                             alpha_ ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB,
                                             options);
  heif->heif_decoding_options_free(options);
  bool ok = error.code == heif_error_Ok && image != nullptr;
  Status outcome = ok ? Status::Ok() : heifFailure(error);
  int sourceStride = 0;
  const uint8_t* source = ok ? heif->heif_image_get_plane_readonly(image, heif_channel_interleaved, &sourceStride) : nullptr;
  // A null source stops the chain before the image is queried, which matters as the image may be
  // null too. The copy below runs by width_ and height_, so a smaller image would be read past its
  // end.
  ok = source != nullptr && heif->heif_image_get_width(image, heif_channel_interleaved) == width_ &&
       heif->heif_image_get_height(image, heif_channel_interleaved) == height_ &&
       heif->heif_image_get_bits_per_pixel_range(image, heif_channel_interleaved) == 8;
  // The decoded picture must be the one the file declared ('ispe').
  if (!ok && outcome.ok()) outcome = pictureDamaged(kFormat, translate("Bildgröße passt nicht zu den Bilddaten"));
  if (ok) {
    const size_t pixelBytes = alpha_ ? 4 : 3;
    for (int32_t y = 0; y < height_; ++y) {
      // Rows are stepped by the library's stride, which may be longer than the pixels of a row.
      const uint8_t* in = source + static_cast<size_t>(y) * static_cast<size_t>(sourceStride);
      uint8_t* out = topRow + static_cast<size_t>(y) * stride;
      for (int32_t x = 0; x < width_; ++x, in += pixelBytes, out += pixelBytes) {
        // Swaps red and blue: the RGB pixel 255, 128, 0 is stored as 0, 128, 255.
        out[0] = in[2];
        out[1] = in[1];
        out[2] = in[0];
        if (pixelBytes == 4) out[3] = in[3];
      }
    }
  }
  // Released only now because source points into the image; this also covers an image rejected by
  // the checks.
  if (image != nullptr) heif->heif_image_release(image);
  release();
  return outcome;
}

}  // namespace textoril
