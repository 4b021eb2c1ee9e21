#include "imageio/tga_decoder.h"

#include "imageio/file_bytes.h"
#include "imageio/library_memory.h"
#include "imageio/load_failure.h"
#include "imageio/load_limits.h"

namespace textoril {

namespace {

constexpr size_t kHeaderSize = 18;
constexpr uint8_t kTypeTrueColour = 2;
constexpr uint8_t kTypeRunLength = 10;
constexpr uint8_t kTopToBottom = 0x20;
constexpr uint8_t kRightToLeft = 0x10;

constexpr char kFormat[] = "TGA";
// One packet of a pixel value and its header byte gives at most 128 pixels.
constexpr uint64_t kRunLengthRatio = 128;

unsigned readLe16(const uint8_t* bytes) { return bytes[0] | (bytes[1] << 8); }

// Puts pixel number `index` of the stored sequence where it belongs: stored
// rows run upward unless the file says top to bottom, and right to left when
// the file says so.
class PixelPlacer {
 public:
  PixelPlacer(uint8_t* topRow, size_t stride, uint32_t width, uint32_t height, uint8_t descriptor)
      : topRow_(topRow), stride_(stride), width_(width), height_(height),
        topDown_((descriptor & kTopToBottom) != 0), mirrored_((descriptor & kRightToLeft) != 0) {}

  void put(uint64_t index, uint8_t blue, uint8_t green, uint8_t red) const {
    const uint32_t storedRow = static_cast<uint32_t>(index / width_);
    const uint32_t storedColumn = static_cast<uint32_t>(index % width_);
    const uint32_t y = topDown_ ? storedRow : height_ - 1 - storedRow;
    const uint32_t x = mirrored_ ? width_ - 1 - storedColumn : storedColumn;
    uint8_t* pixel = topRow_ + static_cast<size_t>(y) * stride_ + static_cast<size_t>(x) * 3;
    pixel[0] = blue;
    pixel[1] = green;
    pixel[2] = red;
  }

 private:
  uint8_t* topRow_;
  size_t stride_;
  uint32_t width_;
  uint32_t height_;
  bool topDown_;
  bool mirrored_;
};

// 15- and 16-bit pixels (both stored in two bytes): 5 bits each of blue,
// green, red, widened by a shift (31 gives 248); bit 15 is ignored. 24/32-bit pixels store blue, green, red (alpha dropped).
void unpack(const uint8_t* value, size_t bytesPerPixel, uint8_t& blue, uint8_t& green, uint8_t& red) {
  if (bytesPerPixel == 2) {
    const unsigned word = readLe16(value);
    blue = static_cast<uint8_t>((word & 0x1F) << 3);
    green = static_cast<uint8_t>(((word >> 5) & 0x1F) << 3);
    red = static_cast<uint8_t>(((word >> 10) & 0x1F) << 3);
  } else {
    blue = value[0];
    green = value[1];
    red = value[2];
  }
}

}  // namespace

void TgaDecoder::release() {
  copy_.clear();
  copy_.shrink_to_fit();
  width_ = 0;
  height_ = 0;
}

ProbeAnswer TgaDecoder::probe(std::FILE* file, const std::string&) {
  release();
  // The header first: a file of another format is not copied.
  uint8_t header[kHeaderSize];
  if (std::fread(header, 1, kHeaderSize, file) != kHeaderSize ||
      (header[2] != kTypeTrueColour && header[2] != kTypeRunLength)) {
    return ProbeAnswer::notThisFormat;
  }
  const int32_t width = static_cast<int32_t>(readLe16(&header[12]));
  const int32_t height = static_cast<int32_t>(readLe16(&header[14]));
  const unsigned depth = header[16];
  const size_t bytesPerPixel = (depth + 7) / 8;
  const uint64_t pixels = static_cast<uint64_t>(width) * static_cast<uint64_t>(height);
  const size_t dataStart = kHeaderSize + header[0] + readLe16(&header[5]) * ((static_cast<size_t>(header[7]) + 7) / 8);
  const int64_t size = fileSize(file);
  const uint64_t dataBytes = size > static_cast<int64_t>(dataStart) ? static_cast<uint64_t>(size) - dataStart : 0;
  if (Status sides = checkPictureSize(kFormat, width, height); !sides) return refuse(std::move(sides));
  // The declared sides are believed only as far as the file's data could
  // fill them: a header alone is not a picture of 32767 x 32767 black pixels.
  const bool decodable = depth == 15 || depth == 16 || depth == 24 || depth == 32;
  const uint64_t ratio = header[2] == kTypeRunLength ? kRunLengthRatio : kUncompressedCutRatio;
  if (decodable && !dataCouldFill(pixels, pixels * bytesPerPixel, dataBytes, ratio)) {
    return refuse(pictureDataTooShort(kFormat, width, height));
  }
  if (std::fseek(file, 0, SEEK_SET) != 0 || !readRestOfFile(file, copy_) || copy_.size() < kHeaderSize) {
    release();
    return refuse(Status::OutOfMemory());
  }
  width_ = width;
  height_ = height;
  return ProbeAnswer::picture24;
}

Status TgaDecoder::decode(uint8_t* topRow, size_t stride) {
  if (copy_.size() < kHeaderSize || width_ < 1 || height_ < 1) {
    release();
    return pictureWithoutPixels(kFormat);
  }
  const uint8_t* header = copy_.data();
  const size_t idLength = header[0];
  const size_t mapLength = readLe16(&header[5]);
  const size_t mapEntryBytes = (static_cast<size_t>(header[7]) + 7) / 8;
  const unsigned depth = header[16];
  const uint8_t descriptor = header[17];
  const bool runLength = header[2] == kTypeRunLength;
  if (depth != 15 && depth != 16 && depth != 24 && depth != 32) {  // recognised, but nothing to decode
    release();
    return Status::Ok();
  }
  const size_t bytesPerPixel = (depth + 7) / 8;
  const size_t size = copy_.size();
  // All small terms: this sum cannot overflow.
  size_t at = kHeaderSize + idLength + mapLength * mapEntryBytes;
  const uint64_t total = static_cast<uint64_t>(width_) * static_cast<uint64_t>(height_);
  const PixelPlacer placer(topRow, stride, static_cast<uint32_t>(width_), static_cast<uint32_t>(height_),
                           descriptor);
  uint64_t index = 0;
  uint8_t blue = 0, green = 0, red = 0;
  while (index < total) {
    if (!runLength) {
      if (at > size || size - at < bytesPerPixel) break;
      unpack(&header[at], bytesPerPixel, blue, green, red);
      at += bytesPerPixel;
      placer.put(index++, blue, green, red);
      continue;
    }
    if (at >= size) break;
    const unsigned packet = header[at++];
    const uint64_t count = (packet & 0x7F) + 1;
    const uint64_t end = index + count < total ? index + count : total;  // cut at the last pixel
    if (packet >= 128) {
      if (size - at < bytesPerPixel) break;
      unpack(&header[at], bytesPerPixel, blue, green, red);
      at += bytesPerPixel;
      while (index < end) placer.put(index++, blue, green, red);
    } else {
      while (index < end) {
        if (size - at < bytesPerPixel) break;
        unpack(&header[at], bytesPerPixel, blue, green, red);
        at += bytesPerPixel;
        placer.put(index++, blue, green, red);
      }
      if (index < end) break;
    }
  }
  release();
  // A file cut short shows the pixels it holds; one without any is no picture.
  return index > 0 ? Status::Ok() : pictureWithoutPixels(kFormat);
}

}  // namespace textoril
