#include "imageio/picture_orientation.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace textoril {

namespace {

// Output pixels are visited in square tiles, so the orientations that walk
// the stored picture down its columns stay within a few cache pages.
constexpr int32_t kTile = 64;

template <size_t kBytes>
void copyTurned(const uint8_t* origin, ptrdiff_t stepX, ptrdiff_t stepY, Picture& out) {
  const int32_t width = out.width();
  const int32_t height = out.height();
  for (int32_t tileY = 0; tileY < height; tileY += kTile) {
    const int32_t endY = std::min(height, tileY + kTile);
    for (int32_t tileX = 0; tileX < width; tileX += kTile) {
      const int32_t endX = std::min(width, tileX + kTile);
      for (int32_t y = tileY; y < endY; ++y) {
        uint8_t* target = out.row(y) + static_cast<size_t>(tileX) * kBytes;
        const uint8_t* source = origin + tileX * stepX + y * stepY;
        for (int32_t x = tileX; x < endX; ++x, target += kBytes, source += stepX) {
          std::memcpy(target, source, kBytes);
        }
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
    copyTurned<4>(start, stepX, stepY, out);
  } else {
    copyTurned<3>(start, stepX, stepY, out);
  }
  return true;
}

}  // namespace textoril
