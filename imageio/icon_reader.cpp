#include "imageio/icon_reader.h"

#include <unistd.h>

#include <algorithm>

#include <string>
#include <vector>

#include "imageio/bitmap_pixels.h"
#include "imageio/file_bytes.h"
#include "imageio/load_limits.h"
#include "imageio/png_decoder.h"

namespace textoril {

namespace {

constexpr size_t kDirectorySize = 6;
constexpr size_t kEntrySize = 16;

uint32_t le16(const unsigned char* bytes) { return bytes[0] | (bytes[1] << 8); }
uint32_t le32(const unsigned char* bytes) { return le16(bytes) | (le16(bytes + 2) << 16); }

bool readAllAt(int fd, void* buffer, size_t count, uint64_t offset) {
  return readAt(fd, buffer, count, offset) == count;
}

// An entry's data must be a PNG or start with a bitmap info header.
bool embeddedImageHeader(const unsigned char* start) {
  static const unsigned char kPng[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  if (std::equal(kPng, kPng + 8, start)) return true;
  const uint32_t infoSize = le32(start);
  return infoSize == 40 || infoSize == 52 || infoSize == 56 || infoSize == 108 || infoSize == 124;
}

}  // namespace

bool looksLikeIconFile(std::FILE* file) {
  const int64_t size = fileSize(file);
  if (size < static_cast<int64_t>(kDirectorySize + kEntrySize)) return false;
  const int fd = fileno(file);
  unsigned char directory[kDirectorySize];
  if (!readAllAt(fd, directory, sizeof directory, 0)) return false;
  const uint32_t type = le16(directory + 2);
  const uint32_t count = le16(directory + 4);
  if (le16(directory) != 0 || (type != 1 && type != 2) || count == 0) return false;
  const uint64_t entriesEnd = kDirectorySize + uint64_t{count} * kEntrySize;
  if (entriesEnd > static_cast<uint64_t>(size)) return false;
  std::vector<unsigned char> entries(count * kEntrySize);
  if (!readAllAt(fd, entries.data(), entries.size(), kDirectorySize)) return false;
  for (uint32_t i = 0; i < count; ++i) {
    const unsigned char* entry = &entries[i * kEntrySize];
    const uint64_t bytes = le32(entry + 8);
    const uint64_t offset = le32(entry + 12);
    if (bytes < 8 || offset < entriesEnd || offset + bytes > static_cast<uint64_t>(size)) return false;
    unsigned char start[8];
    if (!readAllAt(fd, start, sizeof start, offset) || !embeddedImageHeader(start)) return false;
  }
  return true;
}

namespace {

struct IconImage {
  size_t offset = 0;
  size_t bytes = 0;
  bool png = false;
  int64_t width = 0;
  int64_t height = 0;
};

// Size of an entry's image as its own data gives it (the directory's bytes
// cannot say 256 or more): the PNG header, or the bitmap header whose height
// counts the colour and mask rows together.
bool imageSize(const std::vector<unsigned char>& file, IconImage& image) {
  const unsigned char* data = &file[image.offset];
  if (image.png) {
    if (image.bytes < 24) return false;
    image.width = (int64_t{data[16]} << 24) | (data[17] << 16) | (data[18] << 8) | data[19];
    image.height = (int64_t{data[20]} << 24) | (data[21] << 16) | (data[22] << 8) | data[23];
  } else {
    if (image.bytes < 12) return false;
    image.width = static_cast<int32_t>(le32(data + 4));
    image.height = static_cast<int32_t>(le32(data + 8));
    if (image.height < 0) image.height = -image.height;
    image.height /= 2;
  }
  return pictureSizeAllowed(image.width, image.height);
}

// Bytes an icon bitmap needs: header, palette, colour rows and mask rows.
// REQUIRES: imageSize accepted the image (sides within the picture limits).
size_t bitmapImageBytes(const unsigned char* data, const IconImage& image) {
  const size_t headerSize = le32(data);
  const size_t bits = image.bytes >= 16 ? le16(data + 14) : 0;
  const size_t paletteColours = image.bytes >= 36 && le32(data + 32) != 0 && le32(data + 32) <= 256
                                    ? le32(data + 32)
                                    : (bits <= 8 ? size_t{1} << bits : 0);
  const size_t width = static_cast<size_t>(image.width);
  const size_t height = static_cast<size_t>(image.height);
  const size_t colourRow = (width * std::min<size_t>(bits, 32) + 31) / 32 * 4;
  const size_t maskRow = (width + 31) / 32 * 4;
  return std::min<size_t>(headerSize, 124) + paletteColours * 4 + (colourRow + maskRow) * height;
}

// PNG images go through the PNG decoder, so no library message escapes.
bool readPngImage(const std::vector<unsigned char>& file, const IconImage& image, Picture& slot) {
  std::FILE* memory = fmemopen(const_cast<unsigned char*>(&file[image.offset]), image.bytes, "rb");
  if (memory == nullptr) return false;
  PngDecoder decoder;
  const ProbeAnswer kind = decoder.probe(memory, std::string());
  bool ok = kind != ProbeAnswer::notThisFormat;
  if (ok && (!pictureSizeAllowed(decoder.pictureWidth(), decoder.pictureHeight()) ||
             !slot.allocate(decoder.pictureWidth(), decoder.pictureHeight(), kind == ProbeAnswer::picture32 ? 32 : 24))) {
    decoder.release();
    ok = false;
  }
  if (ok) ok = decoder.decode(slot.data(), slot.stride()).ok();
  std::fclose(memory);
  return ok;
}

// Bitmap images through the program's own bitmap decoder, at the sides the
// directory entry gives (0 meaning the image header's).
bool readBitmapImage(const std::vector<unsigned char>& file, size_t entry, const IconImage& image, Picture& slot) {
  // A cut image would leave pixels unset: such an icon does not read.
  if (bitmapImageBytes(&file[image.offset], image) > image.bytes) return false;
  const IconEntrySize size{file[entry], file[entry + 1], static_cast<int>(le16(&file[entry + 6]))};
  return decodeIconBitmap(&file[image.offset], image.bytes, size, slot);
}

}  // namespace

bool readIconPicture(std::FILE* file, Picture& slot) {
  slot.release();
  if (!looksLikeIconFile(file)) return false;
  std::vector<unsigned char> bytes;
  if (std::fseek(file, 0, SEEK_SET) != 0 || !readRestOfFile(file, bytes) || bytes.size() < kDirectorySize) {
    return false;
  }
  static const unsigned char kPng[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  const uint32_t count = le16(&bytes[4]);
  // The largest image gives the most to convert.
  IconImage best;
  size_t bestEntry = 0;
  for (uint32_t i = 0; i < count; ++i) {
    const size_t entry = kDirectorySize + static_cast<size_t>(i) * kEntrySize;
    if (entry + kEntrySize > bytes.size()) return false;  // the file changed under us
    IconImage image;
    image.bytes = le32(&bytes[entry + 8]);
    image.offset = le32(&bytes[entry + 12]);
    if (image.offset > bytes.size() || image.bytes > bytes.size() - image.offset || image.bytes < 8) return false;
    image.png = std::equal(kPng, kPng + 8, &bytes[image.offset]);
    if (!imageSize(bytes, image)) continue;
    if (image.width * image.height > best.width * best.height) {
      best = image;
      bestEntry = entry;
    }
  }
  if (best.bytes == 0) return false;
  const bool ok = best.png ? readPngImage(bytes, best, slot) : readBitmapImage(bytes, bestEntry, best, slot);
  if (!ok) slot.release();
  return ok;
}

ProbeAnswer IconDecoder::probe(std::FILE* file, const std::string&) {
  if (!readIconPicture(file, picture_)) {
    picture_.release();
    return ProbeAnswer::notThisFormat;
  }
  return answerForPicture();
}

}  // namespace textoril
