/*
 * Finds the orientation value by walking the first directory of a TIFF-structured block in either
 * byte order. The block's length is tested before each group of reads, and whatever does not fit
 * ends the search with 1, the answer for a picture shown as stored.
 */
#include "imageio/exif_orientation.h"

#include <cstring>

namespace textoril {

namespace {

constexpr uint16_t kOrientationTag = 0x0112;
constexpr uint16_t kShortType = 3;
constexpr size_t kEntryBytes = 12;

// Reads at fixed offsets of a block whose length is known; every read is
// checked against it by the caller.
struct ExifBlock {
  const uint8_t* data;
  size_t size;
  bool bigEndian;

  uint16_t u16(size_t at) const {
    // The bytes 01 12 in a big-endian block and 12 01 in a little-endian one both give 0x0112.
    return bigEndian ? static_cast<uint16_t>(data[at] << 8 | data[at + 1])
                     : static_cast<uint16_t>(data[at + 1] << 8 | data[at]);
  }
  uint32_t u32(size_t at) const {
    return bigEndian ? (uint32_t{data[at]} << 24 | uint32_t{data[at + 1]} << 16 | uint32_t{data[at + 2]} << 8 |
                        data[at + 3])
                     : (uint32_t{data[at + 3]} << 24 | uint32_t{data[at + 2]} << 16 | uint32_t{data[at + 1]} << 8 |
                        data[at]);
  }
  // Testing at first keeps size - at from wrapping round. With size 20, two bytes at 18 fit and
  // twelve do not.
  bool holds(size_t at, size_t count) const { return at <= size && count <= size - at; }
};

}  // namespace

int exifOrientation(const uint8_t* data, size_t size) {
  if (data == nullptr) return 1;
  static const uint8_t kExifHeader[6] = {'E', 'x', 'i', 'f', 0, 0};
  if (size >= sizeof kExifHeader && std::memcmp(data, kExifHeader, sizeof kExifHeader) == 0) {
    // Offsets inside the block count from the byte order mark, so the header has to be skipped
    // first.
    data += sizeof kExifHeader;
    size -= sizeof kExifHeader;
  }
  if (size < 8) return 1;
  ExifBlock block{data, size, false};
  if (data[0] == 'M' && data[1] == 'M') {
    block.bigEndian = true;
  } else if (!(data[0] == 'I' && data[1] == 'I')) {
    return 1;
  }
  if (block.u16(2) != 42) return 1;
  const size_t directory = block.u32(4);
  if (!block.holds(directory, 2)) return 1;
  const size_t entries = block.u16(directory);
  for (size_t i = 0; i < entries; ++i) {
    // With the directory at 8, its count fills bytes 8 and 9, and entries start at 10, 22, 34.
    const size_t entry = directory + 2 + i * kEntryBytes;
    if (!block.holds(entry, kEntryBytes)) return 1;
    if (block.u16(entry) != kOrientationTag) continue;
    // One SHORT, stored in the first two bytes of the value field.
    if (block.u16(entry + 2) != kShortType || block.u32(entry + 4) != 1) return 1;
    const uint16_t value = block.u16(entry + 8);
    return value >= 1 && value <= 8 ? value : 1;
  }
  return 1;
}

}  // namespace textoril
