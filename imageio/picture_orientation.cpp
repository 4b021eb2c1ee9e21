#include "imageio/picture_orientation.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace textoril {

namespace {

// Output pixels are visited in square tiles, so the orientations that walk
// the stored picture down its columns stay within a few cache pages.
constexpr int32_t kTile = 64;

// Copies one output row's run of `count` pixels from `source`, `stepX` bytes
// apart. 24-bit pixels move as 4-byte words: the load reads one byte beyond
// the pixel (never beyond `loadEnd`, the last address a 4-byte load may start
// at), and each store's fourth byte is overwritten by the next pixel; the
// run's last pixel is stored alone, so nothing beyond the run is touched.
template <size_t kBytes>
inline void copyRun(uint8_t* target, const uint8_t* source, ptrdiff_t stepX, int32_t count,
                    const uint8_t* loadEnd) {
  if constexpr (kBytes == 4) {
    (void)loadEnd;
    for (int32_t x = 0; x < count; ++x, target += 4, source += stepX) std::memcpy(target, source, 4);
  } else {
    for (int32_t x = 0; x < count; ++x, target += 3, source += stepX) {
      uint32_t pixel;
      if (source <= loadEnd) {
        std::memcpy(&pixel, source, 4);
      } else {
        pixel = static_cast<uint32_t>(source[0]) | static_cast<uint32_t>(source[1]) << 8 |
                static_cast<uint32_t>(source[2]) << 16;
      }
      if (x + 1 < count) {
        std::memcpy(target, &pixel, 4);
      } else {
        target[0] = static_cast<uint8_t>(pixel);
        target[1] = static_cast<uint8_t>(pixel >> 8);
        target[2] = static_cast<uint8_t>(pixel >> 16);
      }
    }
  }
}

template <size_t kBytes>
void copyTurned(const Picture& stored, const uint8_t* origin, ptrdiff_t stepX, ptrdiff_t stepY, Picture& out) {
  const int32_t width = out.width();
  const int32_t height = out.height();
  const uint8_t* loadEnd = stored.data() + stored.stride() * static_cast<size_t>(stored.height()) - 4;
  // Orientations that keep rows as rows read each stored row straight through.
  if (stepX == static_cast<ptrdiff_t>(kBytes) || stepX == -static_cast<ptrdiff_t>(kBytes)) {
    for (int32_t y = 0; y < height; ++y) {
      if (stepX > 0) {
        std::memcpy(out.row(y), origin + y * stepY, static_cast<size_t>(width) * kBytes);
      } else {
        copyRun<kBytes>(out.row(y), origin + y * stepY, stepX, width, loadEnd);
      }
    }
    return;
  }
  for (int32_t tileY = 0; tileY < height; tileY += kTile) {
    const int32_t endY = std::min(height, tileY + kTile);
    for (int32_t tileX = 0; tileX < width; tileX += kTile) {
      const int32_t count = std::min(width, tileX + kTile) - tileX;
      for (int32_t y = tileY; y < endY; ++y) {
        copyRun<kBytes>(out.row(y) + static_cast<size_t>(tileX) * kBytes, origin + tileX * stepX + y * stepY, stepX,
                        count, loadEnd);
      }
    }
  }
}

}  // namespace

PictureOrientation orientationFromTag(int value) {
  return value >= 1 && value <= 8 ? static_cast<PictureOrientation>(value) : PictureOrientation::asStored;
}

bool orientationSwapsSides(PictureOrientation orientation) {
  return static_cast<int>(orientation) >= static_cast<int>(PictureOrientation::transposed);
}

bool orientPicture(const Picture& stored, PictureOrientation orientation, Picture& out) {
  const bool swaps = orientationSwapsSides(orientation);
  if (!out.allocate(swaps ? stored.height() : stored.width(), swaps ? stored.width() : stored.height(),
                    stored.bitsPerPixel())) {
    return false;
  }
  // Output pixel (x, y) comes from origin + x * stepX + y * stepY of the stored picture.
  const ptrdiff_t pixel = stored.bitsPerPixel() / 8;
  const ptrdiff_t stride = static_cast<ptrdiff_t>(stored.stride());
  const ptrdiff_t lastColumn = (stored.width() - 1) * pixel;
  const ptrdiff_t lastRow = (stored.height() - 1) * stride;
  ptrdiff_t origin = 0;
  ptrdiff_t stepX = pixel;
  ptrdiff_t stepY = stride;
  switch (orientation) {
    case PictureOrientation::asStored: break;
    case PictureOrientation::mirrored: origin = lastColumn; stepX = -pixel; stepY = stride; break;
    case PictureOrientation::halfTurn: origin = lastColumn + lastRow; stepX = -pixel; stepY = -stride; break;
    case PictureOrientation::flipped: origin = lastRow; stepX = pixel; stepY = -stride; break;
    case PictureOrientation::transposed: origin = 0; stepX = stride; stepY = pixel; break;
    case PictureOrientation::quarterRight: origin = lastRow; stepX = -stride; stepY = pixel; break;
    case PictureOrientation::transverse: origin = lastColumn + lastRow; stepX = -stride; stepY = -pixel; break;
    case PictureOrientation::quarterLeft: origin = lastColumn; stepX = stride; stepY = -pixel; break;
  }
  const uint8_t* start = stored.data() + origin;
  if (pixel == 4) {
    copyTurned<4>(stored, start, stepX, stepY, out);
  } else {
    copyTurned<3>(stored, start, stepX, stepY, out);
  }
  return true;
}

}  // namespace textoril
