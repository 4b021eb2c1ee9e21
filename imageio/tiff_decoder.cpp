#include "imageio/tiff_decoder.h"

#include <tiffio.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstring>
#include <exception>
#include <vector>

#include "common/translation.h"
#include "imageio/file_bytes.h"
#include "imageio/library_memory.h"
#include "imageio/load_failure.h"
#include "imageio/load_limits.h"

namespace textoril {

// The open file as libtiff sees it: positioned reads, no mapping, no writing.
struct TiffSource {
  int fd;
  uint64_t size;
  uint64_t position;
};

namespace {

constexpr char kFormat[] = "TIFF";

// The raster the RGBA reader fills: one 32-bit value a pixel. (Fax codings
// make a white line of a bit or two, so no ratio of pixels to bytes holds;
// the raster is believed as far as the file's strips back that memory.)
constexpr uint64_t kRasterBytesPerPixel = 4;
// LZW and PackBits make at most some 2700 bytes of one; the raster is
// believed up to 4096 bytes per byte of strip data.
constexpr uint64_t kRasterPerDataByte = 4096;
// The least a single buffer of libtiff's may take, whatever the file's size.
constexpr uint64_t kSmallestLibraryBuffer = uint64_t{32} << 20;

// Bytes of the strips or tiles that lie inside the file.
uint64_t pixelDataBytes(tiff* file, uint64_t fileBytes) {
  const uint32_t count = TIFFIsTiled(file) ? TIFFNumberOfTiles(file) : TIFFNumberOfStrips(file);
  uint64_t total = 0;
  for (uint32_t i = 0; i < count; ++i) {
    const uint64_t offset = TIFFGetStrileOffset(file, i);
    const uint64_t bytes = TIFFGetStrileByteCount(file, i);
    if (offset >= fileBytes) continue;
    total += std::min(bytes, fileBytes - offset);
    if (total >= fileBytes) return fileBytes;
  }
  return total;
}

// A file that starts as a TIFF does: then a failure is this reader's to tell.
bool tiffSignature(int fd) {
  unsigned char start[4];
  return readAt(fd, start, sizeof start, 0) == sizeof start &&
         ((start[0] == 'I' && start[1] == 'I' && start[2] == 42 && start[3] == 0) ||
          (start[0] == 'M' && start[1] == 'M' && start[2] == 0 && start[3] == 42) ||
          (start[0] == 'I' && start[1] == 'I' && start[2] == 43 && start[3] == 0) ||
          (start[0] == 'M' && start[1] == 'M' && start[2] == 0 && start[3] == 43));
}

tmsize_t sourceRead(thandle_t handle, void* buffer, tmsize_t count) {
  auto* source = static_cast<TiffSource*>(handle);
  if (count <= 0 || source->position >= source->size) return 0;
  uint64_t wanted = static_cast<uint64_t>(count);
  if (wanted > source->size - source->position) wanted = source->size - source->position;
  const uint64_t done = readAt(source->fd, buffer, static_cast<size_t>(wanted), source->position);
  source->position += done;
  return static_cast<tmsize_t>(done);
}

tmsize_t sourceWrite(thandle_t, void*, tmsize_t) { return -1; }

toff_t sourceSeek(thandle_t handle, toff_t offset, int whence) {
  auto* source = static_cast<TiffSource*>(handle);
  uint64_t base = 0;
  if (whence == SEEK_CUR) base = source->position;
  else if (whence == SEEK_END) base = source->size;
  else if (whence != SEEK_SET) return static_cast<toff_t>(-1);
  // Offsets are unsigned here; a sum that wraps is an invalid position.
  const uint64_t target = base + offset;
  if (target < base || target > (uint64_t{1} << 62)) return static_cast<toff_t>(-1);
  source->position = target;
  return target;
}

int sourceClose(thandle_t) { return 0; }
toff_t sourceSize(thandle_t handle) { return static_cast<TiffSource*>(handle)->size; }
int sourceMap(thandle_t, void**, toff_t*) { return 0; }
void sourceUnmap(thandle_t, void*, toff_t) {}

int quietHandler(TIFF*, void*, const char*, const char*, va_list) { return 1; }

// The reader's values hold red in the lowest byte, blue in the third; the
// picture wants blue first. `alpha` is ORed in (0xFF000000 for opaque files).
inline uint32_t toBgra(uint32_t value, uint32_t alpha) {
  return (value & 0xFF00FF00u) | ((value >> 16) & 0xFFu) | ((value & 0xFFu) << 16) | alpha;
}

// Colours times alpha / 255, rounded down, in picture byte order.
void multiplyByAlpha(uint8_t* pixels, size_t count) {
  for (size_t i = 0; i < count; ++i, pixels += 4) {
    const unsigned alpha = pixels[3];
    for (int c = 0; c < 3; ++c) pixels[c] = static_cast<uint8_t>(pixels[c] * alpha / 255);
  }
}

// 16-bit samples narrowed as the RGBA reader narrows them: to the nearest 8-bit value.
inline uint8_t narrowSample(unsigned value) { return static_cast<uint8_t>((value * 255 + 32767) / 65535); }

// Puts the alpha sample (the one after the colour samples) of every stored
// row into the fourth byte of its picture row. Strips only, one plane; false
// when the samples cannot be read this way.
bool readAlphaSamples(tiff* file, uint8_t* topRow, size_t stride, size_t width, size_t height,
                      unsigned samplesPerPixel, unsigned bitsPerSample, unsigned alphaIndex) {
  uint16_t planar = PLANARCONFIG_CONTIG;
  uint32_t rowsPerStrip = 0;
  TIFFGetFieldDefaulted(file, TIFFTAG_PLANARCONFIG, &planar);
  TIFFGetFieldDefaulted(file, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
  if (TIFFIsTiled(file) || planar != PLANARCONFIG_CONTIG || (bitsPerSample != 8 && bitsPerSample != 16)) {
    return false;
  }
  const size_t bytesPerSample = bitsPerSample / 8;
  const size_t rowBytes = width * samplesPerPixel * bytesPerSample;
  const tmsize_t stripBytes = TIFFStripSize(file);
  if (stripBytes <= 0 || rowsPerStrip == 0) return false;
  std::vector<uint8_t> strip;
  try {
    strip.resize(static_cast<size_t>(stripBytes));
  } catch (const std::exception&) {
    return false;
  }
  for (size_t first = 0; first < height; first += rowsPerStrip) {
    const tmsize_t got = TIFFReadEncodedStrip(file, TIFFComputeStrip(file, static_cast<uint32_t>(first), 0),
                                              strip.data(), stripBytes);
    if (got <= 0) return false;
    const size_t rows = std::min<size_t>(static_cast<size_t>(got) / rowBytes, height - first);
    for (size_t r = 0; r < rows; ++r) {
      const size_t y = first + r;
      const uint8_t* in = strip.data() + r * rowBytes + alphaIndex * bytesPerSample;
      uint8_t* out = topRow + y * stride + 3;
      for (size_t x = 0; x < width; ++x, out += 4, in += samplesPerPixel * bytesPerSample) {
        if (bitsPerSample == 8) {
          *out = *in;
        } else {
          uint16_t value = 0;
          std::memcpy(&value, in, 2);  // libtiff hands samples over in the machine's order
          *out = narrowSample(value);
        }
      }
    }
  }
  return true;
}

void convertRow(uint32_t* row, size_t width, uint32_t alpha) {
  for (size_t x = 0; x < width; ++x) row[x] = toBgra(row[x], alpha);
}

}  // namespace

TiffAlphaRule tiffAlphaRule(unsigned extraCount, const uint16_t* extraKinds) {
  if (extraCount != 1 || extraKinds == nullptr) return TiffAlphaRule::opaque;
  if (extraKinds[0] == EXTRASAMPLE_UNASSALPHA) return TiffAlphaRule::multiplyDown;
  if (extraKinds[0] == EXTRASAMPLE_ASSOCALPHA) return TiffAlphaRule::asStored;
  return TiffAlphaRule::opaque;
}

bool tiffCompressionDecodable(unsigned scheme) {
  switch (scheme) {
    case COMPRESSION_NONE:
    case COMPRESSION_CCITTRLE:
    case COMPRESSION_CCITTFAX3:
    case COMPRESSION_CCITTFAX4:
    case COMPRESSION_LZW:
    case COMPRESSION_JPEG:
    case COMPRESSION_NEXT:
    case COMPRESSION_CCITTRLEW:
    case COMPRESSION_PACKBITS:
    case COMPRESSION_THUNDERSCAN:
    case COMPRESSION_SGILOG:
    case COMPRESSION_SGILOG24:
      return true;
    default:
      return false;
  }
}

TiffDecoder::TiffDecoder() {
  // Reports from outside any open file (none are expected) are discarded too.
  TIFFSetErrorHandler(nullptr);
  TIFFSetWarningHandler(nullptr);
}

TiffDecoder::~TiffDecoder() { release(); }

void TiffDecoder::release() {
  if (tiff_ != nullptr) TIFFClose(tiff_);
  tiff_ = nullptr;
  delete source_;
  source_ = nullptr;
  width_ = 0;
  height_ = 0;
  orientation_ = ORIENTATION_TOPLEFT;
  alphaRule_ = TiffAlphaRule::opaque;
  alphaFromSamples_ = false;
  samplesPerPixel_ = 0;
  bitsPerSample_ = 0;
}

ProbeAnswer TiffDecoder::probe(std::FILE* file, const std::string&) {
  release();
  const int64_t size = fileSize(file);
  if (size < 8) return ProbeAnswer::notThisFormat;
  source_ = new TiffSource{fileno(file), static_cast<uint64_t>(size), 0};

  TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
  if (options == nullptr) {
    release();
    return ProbeAnswer::notThisFormat;
  }
  // libtiff's own buffers (a strip or a tile, which a header may declare far
  // larger than the picture) are held to what the file could back, as the raster is.
  const uint64_t backed = std::max<uint64_t>(kSmallestLibraryBuffer, static_cast<uint64_t>(size) * kRasterPerDataByte * 2);
  TIFFOpenOptionsSetMaxSingleMemAlloc(
      options, static_cast<tmsize_t>(std::min<uint64_t>(backed, loadLimits().maxLibraryMemory)));
  TIFFOpenOptionsSetErrorHandlerExtR(options, quietHandler, nullptr);
  TIFFOpenOptionsSetWarningHandlerExtR(options, quietHandler, nullptr);
  tiff_ = TIFFClientOpenExt("picture", "rm", source_, sourceRead, sourceWrite, sourceSeek, sourceClose,
                            sourceSize, sourceMap, sourceUnmap, options);
  TIFFOpenOptionsFree(options);
  if (tiff_ == nullptr) {
    const bool signature = tiffSignature(source_->fd);
    release();
    if (signature) return refuse(pictureDamaged(kFormat, translate("Bildverzeichnis unlesbar")));
    return ProbeAnswer::notThisFormat;
  }
  uint32_t width = 0;
  uint32_t height = 0;
  uint16_t compression = COMPRESSION_NONE;
  uint16_t orientation = ORIENTATION_TOPLEFT;
  if (TIFFGetField(tiff_, TIFFTAG_IMAGEWIDTH, &width) != 1 ||
      TIFFGetField(tiff_, TIFFTAG_IMAGELENGTH, &height) != 1 ||
      TIFFGetFieldDefaulted(tiff_, TIFFTAG_COMPRESSION, &compression) != 1) {
    release();
    return refuse(pictureDamaged(kFormat, translate("Breite, Höhe oder Kompression fehlt")));
  }
  if (!tiffCompressionDecodable(compression)) {
    release();
    return refuse(pictureDamaged(kFormat, translate("Kompression wird nicht gelesen")));
  }
  if (Status sides = checkPictureSize(kFormat, width, height); !sides) {
    release();
    return refuse(std::move(sides));
  }
  const uint64_t dataBytes = pixelDataBytes(tiff_, source_->size);
  if (dataBytes == 0) {
    release();
    return refuse(pictureWithoutPixels(kFormat));
  }
  if (uint64_t{width} * height * kRasterBytesPerPixel >
      libraryMemoryFor(width, height, kRasterBytesPerPixel, dataBytes, loadLimits().maxLibraryMemory,
                       kRasterPerDataByte)) {
    release();
    return refuse(pictureDataTooShort(kFormat, width, height));
  }
  TIFFGetFieldDefaulted(tiff_, TIFFTAG_ORIENTATION, &orientation);
  uint16_t extraCount = 0;
  uint16_t* extraKinds = nullptr;
  TIFFGetFieldDefaulted(tiff_, TIFFTAG_EXTRASAMPLES, &extraCount, &extraKinds);
  alphaRule_ = tiffAlphaRule(extraCount, extraKinds);
  // The reader multiplies unassociated alpha in rounding to nearest, and takes
  // the first of several extra samples for alpha. Told that the samples are
  // associated alpha (one) or unspecified (several), it hands over the stored
  // colours, and the multiplication happens here, rounded down.
  if (alphaRule_ == TiffAlphaRule::multiplyDown) {
    const uint16_t associated = EXTRASAMPLE_ASSOCALPHA;
    TIFFSetField(tiff_, TIFFTAG_EXTRASAMPLES, uint16_t{1}, &associated);
  } else if (alphaRule_ == TiffAlphaRule::opaque && extraCount > 0) {
    const std::vector<uint16_t> unspecified(extraCount, EXTRASAMPLE_UNSPECIFIED);
    TIFFSetField(tiff_, TIFFTAG_EXTRASAMPLES, extraCount, unspecified.data());
  }
  uint16_t samplesPerPixel = 1;
  uint16_t bitsPerSample = 1;
  uint16_t photometric = PHOTOMETRIC_MINISBLACK;
  TIFFGetFieldDefaulted(tiff_, TIFFTAG_SAMPLESPERPIXEL, &samplesPerPixel);
  TIFFGetFieldDefaulted(tiff_, TIFFTAG_BITSPERSAMPLE, &bitsPerSample);
  TIFFGetField(tiff_, TIFFTAG_PHOTOMETRIC, &photometric);
  samplesPerPixel_ = samplesPerPixel;
  bitsPerSample_ = bitsPerSample;
  // The reader drops the alpha of 16-bit grey pictures.
  alphaFromSamples_ = alphaRule_ != TiffAlphaRule::opaque && bitsPerSample == 16 && samplesPerPixel == 2 &&
                      (photometric == PHOTOMETRIC_MINISBLACK || photometric == PHOTOMETRIC_MINISWHITE);
  width_ = static_cast<int32_t>(width);
  height_ = static_cast<int32_t>(height);
  orientation_ = orientation;
  return ProbeAnswer::picture32;
}

Status TiffDecoder::decode(uint8_t* topRow, size_t stride) {
  if (tiff_ == nullptr) return pictureWithoutPixels(kFormat);
  const size_t width = static_cast<size_t>(width_);
  const size_t height = static_cast<size_t>(height_);
  // The picture's rows (stride width x 4) are exactly the reader's raster, so
  // it writes there and the colours are put in order in place. Asking for the
  // file's own orientation keeps the stored rows and columns as they are.
  const int requested = orientation_ >= ORIENTATION_TOPLEFT && orientation_ <= ORIENTATION_LEFTBOT
                            ? static_cast<int>(orientation_)
                            : ORIENTATION_TOPLEFT;
  char message[1024];  // the size the library's message buffer must have
  if (TIFFRGBAImageOK(tiff_, message) != 1) {  // a kind the reader does not convert: black
    release();
    return Status::Ok();
  }
  const bool ok = stride == width * 4 &&
                  TIFFReadRGBAImageOriented(tiff_, static_cast<uint32_t>(width), static_cast<uint32_t>(height),
                                            reinterpret_cast<uint32_t*>(topRow), requested, 0) == 1;
  const uint32_t alpha = alphaRule_ == TiffAlphaRule::opaque ? 0xFF000000u : 0u;
  if (!ok) {
    release();
    std::memset(topRow, 0, stride * height);
    return pictureDamaged(kFormat, translate("Bilddaten nicht lesbar"));
  }
  // The picture's memory is the reader's raster of 32-bit values, so it is
  // read as such (rows are whole values; the block is suitably aligned).
  // The rows stay in stored order; the loader turns the picture by its orientation.
  auto* raster = reinterpret_cast<uint32_t*>(topRow);
  for (size_t y = 0; y < height; ++y) convertRow(raster + y * width, width, alpha);
  const bool alphaRead = alphaFromSamples_ && readAlphaSamples(tiff_, topRow, stride, width, height,
                                                               samplesPerPixel_, bitsPerSample_, samplesPerPixel_ - 1);
  // Without its alpha the picture keeps the stored colours.
  if (alphaRule_ == TiffAlphaRule::multiplyDown && alphaRead == alphaFromSamples_) {
    multiplyByAlpha(topRow, width * height);
  }
  release();
  return Status::Ok();
}

}  // namespace textoril
