/*
 * Reads size, sides and depth from a bitmap's info header and can stretch a short header in place.
 * widenInfoHeader relies on readBmpInfoHeader for the header's length, then inserts zero bytes
 * behind it and corrects the three stored numbers that the insertion makes stale.
 */
#include "bmp_info_header.h"

#include <algorithm>

namespace textoril {

namespace {

constexpr size_t kWideInfoHeaderSize = 108;

uint32_t readLe32(const uint8_t* at) {
  // The top byte is widened first, since a value of 128 or more shifted by 24 would not fit a
  // signed int.
  return at[0] | (at[1] << 8) | (at[2] << 16) | (static_cast<uint32_t>(at[3]) << 24);
}

void writeLe32(uint8_t* at, uint32_t value) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}

}  // namespace

bool readBmpInfoHeader(const uint8_t* bytes, size_t count, BmpInfoHeader& out) {
  // The 30 bytes reach exactly to the depth at info[14] and info[15], the last field read.
  if (count < kBmpFileHeaderSize + 16) return false;
  const uint8_t* info = bytes + kBmpFileHeaderSize;
  out.size = readLe32(info);
  if (out.size == 12) {  // old header: 16-bit sides, always bottom-up
    out.width = info[4] | (info[5] << 8);
    out.height = info[6] | (info[7] << 8);
    out.bitsPerPixel = info[10] | (info[11] << 8);
    return true;
  }
  out.width = static_cast<int32_t>(readLe32(info + 4));
  out.height = static_cast<int32_t>(readLe32(info + 8));
  out.bitsPerPixel = info[14] | (info[15] << 8);
  return true;
}

bool needsWidenedInfoHeader(const BmpInfoHeader& header) { return header.size == 52 || header.size == 56; }

bool widenInfoHeader(std::vector<uint8_t>& file) {
  BmpInfoHeader header;
  if (!readBmpInfoHeader(file.data(), file.size(), header) || !needsWidenedInfoHeader(header)) return false;
  const size_t infoEnd = kBmpFileHeaderSize + header.size;
  const uint32_t pixelOffset = readLe32(file.data() + 10);
  if (file.size() < infoEnd || pixelOffset < infoEnd) return false;
  const size_t grow = kWideInfoHeaderSize - header.size;
  // Everything after the short header (palette, gap, pixels) moves along.
  file.insert(file.begin() + static_cast<std::ptrdiff_t>(infoEnd), grow, uint8_t{0});
  writeLe32(file.data() + kBmpFileHeaderSize, static_cast<uint32_t>(kWideInfoHeaderSize));
  // A 56-byte header grows by 52, so pixels at offset 70 move to 122.
  writeLe32(file.data() + 10, pixelOffset + static_cast<uint32_t>(grow));
  const uint32_t fileSize = readLe32(file.data() + 2);
  // A stored file size of zero stays zero.
  if (fileSize != 0) writeLe32(file.data() + 2, fileSize + static_cast<uint32_t>(grow));
  return true;
}

}  // namespace textoril
