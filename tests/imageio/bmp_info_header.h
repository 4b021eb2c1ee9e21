// The info header of a bitmap file, read from the file's first bytes, and
// the widening of the 52- and 56-byte headers (bitfield masks without the
// colour-space fields) into the 108-byte layout that Qt's reader takes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace textoril {

inline constexpr size_t kBmpFileHeaderSize = 14;
// File header plus the largest info header read here (56 bytes).
inline constexpr size_t kBmpHeadBytes = kBmpFileHeaderSize + 56;

struct BmpInfoHeader {
  uint32_t size = 0;  // 12, 40, 52, 56, 64, 108, 124, ...
  int32_t width = 0;
  int32_t height = 0;    // as stored: negative for rows stored top first
  int bitsPerPixel = 0;  // 0 when unreadable
};

// Reads the info header from the first `count` bytes of a file. False when
// they do not hold it.
bool readBmpInfoHeader(const uint8_t* bytes, size_t count, BmpInfoHeader& out);

// True for info headers that are a prefix of the 108-byte one but that Qt's
// reader refuses: 52 bytes (red, green, blue masks) and 56 bytes (also alpha).
bool needsWidenedInfoHeader(const BmpInfoHeader& header);

// Rewrites a whole file whose info header needsWidenedInfoHeader into the
// same picture with a 108-byte header: the masks kept, the colour-space
// fields zero, the palette and pixel offset moved along. False, `file`
// unchanged, when the file is too short or its offsets do not add up.
bool widenInfoHeader(std::vector<uint8_t>& file);

}  // namespace textoril
