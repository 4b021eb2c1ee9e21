// How much a file's data must back the picture it declares: the working memory
// a picture library may take for it, and the pixels a coding can fill.
#pragma once

#include <cstddef>
#include <cstdint>

namespace textoril {

// Pictures up to a megapixel are believed whatever their data: their memory is
// small, and a damaged small file still shows what it holds.
inline constexpr uint64_t kPixelsWithoutBacking = uint64_t{1} << 20;

// Working memory a decoder may be granted per byte of the file's data beyond
// that: a large picture is believed only as far as its data could plausibly
// hold it, so a small file that claims a huge picture gets nothing more. (AV1
// and HEVC code a smooth 6-megapixel picture in under 20 KB, which their
// decoders turn into some 90 MB of planes: far below this, yet a file of a
// kilobyte gets no more than 32 MB.)
inline constexpr uint64_t kLibraryMemoryPerDataByte = 32768;

namespace detail {
inline constexpr uint64_t kCeiling = uint64_t{1} << 46;  // far beyond any machine; keeps the arithmetic exact
inline constexpr uint64_t capped(uint64_t value) { return value < kCeiling ? value : kCeiling; }
}  // namespace detail

// What a decoder that needs `bytesPerPixel` for each declared pixel may take:
// its need plus a quarter, as far as `dataBytes` of file back it, and never
// less than a megapixel's need (unless `limit`, LoadLimits::maxLibraryMemory,
// is lower still). `perDataByte` for a format whose codings are known to be
// less dense. Sides are checked elsewhere (at most 32767: no overflow).
inline size_t libraryMemoryFor(uint64_t width, uint64_t height, uint64_t bytesPerPixel, uint64_t dataBytes,
                               size_t limit, uint64_t perDataByte = kLibraryMemoryPerDataByte) {
  using detail::capped;
  const uint64_t needed = capped(capped(width * height) * bytesPerPixel);
  const uint64_t withMargin = needed + needed / 4;
  const uint64_t small = kPixelsWithoutBacking * bytesPerPixel;
  const uint64_t floor = small + small / 4 < limit ? small + small / 4 : limit;
  const uint64_t backed = capped(dataBytes) * perDataByte;
  const uint64_t granted = withMargin < backed ? withMargin : backed;
  const uint64_t result = granted > floor ? granted : floor;
  return result > SIZE_MAX ? SIZE_MAX : static_cast<size_t>(result);
}

// True when `dataBytes` of coded data could make the `decodedBytes` a picture
// of `pixels` needs, at the coding's densest `maxRatio` (decoded bytes per
// coded byte), or the picture is small enough to be believed anyway.
inline bool dataCouldFill(uint64_t pixels, uint64_t decodedBytes, uint64_t dataBytes, uint64_t maxRatio) {
  using detail::capped;
  return pixels <= kPixelsWithoutBacking || capped(decodedBytes) <= capped(capped(dataBytes) * maxRatio);
}

// Rows stored as they are: a file cut to an eighth of its pixel data still
// shows them (the rest black); one with less is not the picture it declares.
inline constexpr uint64_t kUncompressedCutRatio = 8;

}  // namespace textoril
