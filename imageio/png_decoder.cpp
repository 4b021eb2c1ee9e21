#include "imageio/png_decoder.h"

#include <png.h>

#include <csetjmp>
#include <cstring>

#include "common/checked_size.h"
#include "common/translation.h"
#include "imageio/exif_orientation.h"
#include "imageio/library_memory.h"
#include "imageio/load_failure.h"
#include "imageio/load_limits.h"

namespace textoril {

namespace {

constexpr char kFormat[] = "PNG";

// Deflate makes at most 1032 bytes of each byte it is given.
constexpr uint64_t kDeflateRatio = 1032;

// Library messages never reach the user: the last one is kept (in the buffer
// given as the error pointer) to tell the reason; an error returns to the
// setjmp of the C-style function that made the library call.
[[noreturn]] void pngError(png_structp png, png_const_charp message) {
  auto* kept = static_cast<char*>(png_get_error_ptr(png));
  if (kept != nullptr && message != nullptr) {
    std::strncpy(kept, message, PngDecoder::kMessageBytes - 1);
    kept[PngDecoder::kMessageBytes - 1] = '\0';
  }
  png_longjmp(png, 1);
}
void pngWarning(png_structp, png_const_charp) {}

// The library's message in the user's words.
std::string reasonFor(const char* message) {
  if (std::strstr(message, "CRC") != nullptr) return translate("CRC-Fehler");
  if (std::strstr(message, "Read Error") != nullptr || std::strstr(message, "Not enough image data") != nullptr ||
      std::strstr(message, "runcated") != nullptr) {
    return translate("Datei endet zu früh");
  }
  if (std::strstr(message, "too large") != nullptr || std::strstr(message, "too long") != nullptr ||
      std::strstr(message, "exceeds") != nullptr) {
    return translate("Abschnitt zu groß");
  }
  if (std::strstr(message, "IHDR") != nullptr || std::strstr(message, "Invalid") != nullptr) {
    return translate("ungültiger Dateikopf");
  }
  return translate("fehlerhafte Daten");
}

uint32_t readBe32(const unsigned char* bytes) {
  return (uint32_t{bytes[0]} << 24) | (uint32_t{bytes[1]} << 16) | (uint32_t{bytes[2]} << 8) | bytes[3];
}

// Bytes of the open stream from its start (fmemopen streams have no descriptor to ask).
int64_t streamBytes(std::FILE* file) {
  const long position = std::ftell(file);
  if (position < 0 || std::fseek(file, 0, SEEK_END) != 0) return -1;
  const long end = std::ftell(file);
  if (std::fseek(file, position, SEEK_SET) != 0) return -1;
  return end;
}

// The chunks as the file lays them out, from its signature on: what the image
// data chunks hold within the file, and whether a chunk before them claims
// more than the file has (a header the library would try to read and keep).
struct ChunkLayout {
  uint64_t imageDataBytes = 0;
  bool headerChunkOutsideFile = false;
  int64_t width = 0;  // as the header chunk declares them
  int64_t height = 0;
};

ChunkLayout scanChunks(std::FILE* file) {
  ChunkLayout layout;
  const int64_t size = streamBytes(file);
  if (size < 0) return layout;
  uint64_t at = 8;
  bool imageData = false;
  unsigned char header[8];
  while (at + 8 <= static_cast<uint64_t>(size) && std::fseek(file, static_cast<long>(at), SEEK_SET) == 0 &&
         std::fread(header, 1, sizeof header, file) == sizeof header) {
    const uint64_t length = readBe32(header);
    const uint64_t room = static_cast<uint64_t>(size) - at - 8;
    unsigned char sides[8];
    if (at == 8 && std::memcmp(header + 4, "IHDR", 4) == 0 && std::fread(sides, 1, sizeof sides, file) == sizeof sides) {
      layout.width = readBe32(sides);
      layout.height = readBe32(sides + 4);
    }
    if (std::memcmp(header + 4, "IDAT", 4) == 0) {
      imageData = true;
      layout.imageDataBytes += length < room ? length : room;
    } else if (!imageData && length + 4 > room) {
      layout.headerChunkOutsideFile = true;
    }
    if (std::memcmp(header + 4, "IEND", 4) == 0 || length + 4 > room) break;
    at += 12 + length;
  }
  std::fseek(file, 8, SEEK_SET);
  return layout;
}

// Near the file's end (closer than the library's usual piece of image data,
// 8 KiB) image data is taken a byte at a time, so a file cut short loses only
// the row it ends in.
constexpr int64_t kNearTheEnd = 8192;

void takeSmallPiecesNearTheEnd(png_structp png, const PngDecoder::Input& input) {
  if (input.size >= 0 && input.size - input.position < kNearTheEnd) png_set_compression_buffer_size(png, 1);
}

// The library wants every byte it asks for. Where the file ends it gets zeros
// instead of an error, so the rows decoded before stay; the row loop stops at
// the first row read after that.
void readInput(png_structp png, png_bytep out, size_t count) {
  auto* input = static_cast<PngDecoder::Input*>(png_get_io_ptr(png));
  const size_t got = input->ended ? 0 : std::fread(out, 1, count, input->file);
  input->position += static_cast<int64_t>(got);
  if (got < count) {
    input->ended = true;
    std::memset(out + got, 0, count - got);
  }
  takeSmallPiecesNearTheEnd(png, *input);
}

// Ancillary chunks are small; anything bigger is hostile.
constexpr png_alloc_size_t kChunkMemory = png_alloc_size_t{8} << 20;
constexpr png_uint_32 kCachedChunks = 256;

// setjmp lives in these two functions only: no C++ object is alive in them, so
// a longjmp skips no destructor.
int readPngHeader(png_structp png, png_infop info, PngDecoder::Input* input) {
  if (setjmp(png_jmpbuf(png))) return 0;
  png_set_read_fn(png, input, readInput);
  takeSmallPiecesNearTheEnd(png, *input);
  png_set_sig_bytes(png, 8);
  png_set_user_limits(png, static_cast<png_uint_32>(kMaxPictureSide),
                      static_cast<png_uint_32>(kMaxPictureSide));
  png_set_chunk_cache_max(png, kCachedChunks);
  png_set_chunk_malloc_max(png, kChunkMemory);
  // Text, colour profiles and suggested palettes are never used: skipped
  // unread, so neither their size nor their compressed text can cost memory.
  static const png_byte kSkipped[] = "tEXt\0zTXt\0iTXt\0iCCP\0sPLT\0";
  png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, kSkipped, 5);
  png_read_info(png, info);
  return input->ended ? 0 : 1;
}

// What decode needs to know about the file, read once by the probe.
struct PngLayout {
  png_uint_32 height;
  int bitDepth;
  int colorType;
  bool interlaced;
  size_t rowBytes;  // bytes of one transformed row: width x 3, or x 4 with alpha
  png_uint_32 rowsRead;  // rows the library handed over, over all passes
};

// Requests the transformations (each only where its colour type needs it: no
// gamma, no background, a tRNS chunk never becomes alpha), then reads every
// pass into the picture rows. libpng places each pass's pixels, so an
// interlaced file gives the same picture. Rows of a file without interlacing
// are final as soon as read and are reported one by one. A library error
// keeps the rows already written. Where the file ends, the row being read is
// blanked and decoding stops: the rows after it stay black. (An interlaced
// file's passes cannot be told apart that way: it keeps nothing.)
int readPngRows(png_structp png, png_infop info, PngLayout* layout, const PngDecoder::Input* input, uint8_t* topRow,
                size_t stride, int32_t ringRows, const RowReporter* rowsDone) {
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
      uint8_t* row = streamedRow(topRow, stride, passes == 1 ? ringRows : 0, y);
      png_read_row(png, row, nullptr);
      if (input->ended) {
        if (passes == 1) {
          std::memset(row, 0, layout->rowBytes);
        } else {
          for (png_uint_32 r = 0; r < layout->height; ++r) std::memset(streamedRow(topRow, stride, 0, r), 0, stride);
          layout->rowsRead = 0;
        }
        return 0;
      }
      ++layout->rowsRead;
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
  const ChunkLayout chunks = scanChunks(file);
  if (chunks.headerChunkOutsideFile) return refuse(pictureDamaged(kFormat, translate("Datei endet zu früh")));
  message_[0] = '\0';
  input_ = Input{file, streamBytes(file), 8, false};
  png_ = png_create_read_struct(PNG_LIBPNG_VER_STRING, message_, pngError, pngWarning);
  if (png_ == nullptr) return refuse(Status::OutOfMemory());
  info_ = png_create_info_struct(png_);
  if (info_ == nullptr || !readPngHeader(png_, info_, &input_)) {
    const bool ended = input_.ended;
    release();
    // The library's own side limit (set to the loader's) refuses too large sides.
    if (chunks.width > 0 && chunks.height > 0 && !pictureSizeAllowed(chunks.width, chunks.height)) {
      return refuse(checkPictureSize(kFormat, chunks.width, chunks.height));
    }
    return refuse(pictureDamaged(kFormat, ended ? translate("Datei endet zu früh") : reasonFor(message_)));
  }
  const png_uint_32 width = png_get_image_width(png_, info_);
  const png_uint_32 height = png_get_image_height(png_, info_);
  if (Status sides = checkPictureSize(kFormat, width, height); !sides) {
    release();
    return refuse(std::move(sides));
  }
  // The rows as stored (each with its filter byte) must fit what the image
  // data could inflate to.
  const uint64_t storedBytes = (uint64_t{png_get_rowbytes(png_, info_)} + 1) * height;
  if (chunks.imageDataBytes == 0 ||
      !dataCouldFill(uint64_t{width} * height, storedBytes, chunks.imageDataBytes, kDeflateRatio)) {
    release();
    return refuse(chunks.imageDataBytes == 0 ? pictureWithoutPixels(kFormat)
                                             : pictureDataTooShort(kFormat, width, height));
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

Status PngDecoder::decode(uint8_t* topRow, size_t stride) {
  if (png_ == nullptr) return pictureWithoutPixels(kFormat);
  PngLayout layout{static_cast<png_uint_32>(height_), bitDepth_, colorType_, interlaced_, 0, 0};
  const size_t channels = (colorType_ & PNG_COLOR_MASK_ALPHA) != 0 ? 4 : 3;
  const RowReporter reporter = rowReporter();
  message_[0] = '\0';
  const bool ok = checkedMultiply(static_cast<size_t>(width_), channels, layout.rowBytes) &&
                  readPngRows(png_, info_, &layout, &input_, topRow, stride, ringRows(), &reporter);
  const bool ended = input_.ended;
  release();
  // A file cut short keeps the rows it gave.
  if (ok || layout.rowsRead > 0) return Status::Ok();
  if (ended) return pictureDamaged(kFormat, translate("Datei endet vor den ersten Bildzeilen"));
  return pictureDamaged(kFormat, message_[0] != '\0' ? reasonFor(message_) : translate("keine Bilddaten"));
}

}  // namespace textoril
