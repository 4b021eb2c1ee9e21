// How much working memory a picture library may take for one picture.
#pragma once

#include <cstddef>
#include <cstdint>

namespace textoril {

// Working memory a decoder may be granted per byte of the file's data: a
// large picture is believed only as far as its data could plausibly hold it,
// so a small file that claims a huge picture gets no more than the floor.
inline constexpr uint64_t kLibraryMemoryPerDataByte = 256;

// At least `floor` (LoadLimits::maxLibraryMemory). For a larger picture, what
// its decoder needs for the declared pixels (`bytesPerPixel` each) plus a
// quarter, as far as `dataBytes` of file back it. Sides are checked elsewhere.
inline size_t libraryMemoryFor(uint64_t width, uint64_t height, uint64_t bytesPerPixel, uint64_t dataBytes,
                               size_t floor) {
  constexpr uint64_t kCeiling = uint64_t{1} << 46;  // far beyond any machine; keeps the arithmetic exact
  auto capped = [](uint64_t value) { return value < kCeiling ? value : kCeiling; };
  const uint64_t needed = capped(capped(width * height) * bytesPerPixel);  // sides <= 32767: no overflow
  const uint64_t withMargin = needed + needed / 4;
  const uint64_t backed = capped(dataBytes) * kLibraryMemoryPerDataByte;
  const uint64_t granted = withMargin < backed ? withMargin : backed;
  const uint64_t result = granted > floor ? granted : floor;
  return result > SIZE_MAX ? SIZE_MAX : static_cast<size_t>(result);
}

}  // namespace textoril
