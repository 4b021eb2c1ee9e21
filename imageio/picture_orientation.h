// Turning a decoded picture the way its file's orientation says, so that
// everything after loading sees it the right way up.
#pragma once

#include <cstdint>

#include "imageio/picture.h"

namespace textoril {

// The orientation values of TIFF and EXIF: how the stored rows lie in the
// picture as it is meant to be seen.
enum class PictureOrientation : int {
  asStored = 1,         // first row at the top, first column at the left
  mirrored = 2,         // mirrored left to right
  halfTurn = 3,         // turned by 180 degrees
  flipped = 4,          // mirrored top to bottom
  transposed = 5,       // first row becomes the left column
  quarterRight = 6,     // stored rows turned by 90 degrees clockwise
  transverse = 7,       // first row becomes the right column, from the bottom up
  quarterLeft = 8,      // stored rows turned by 90 degrees anticlockwise
};

// The orientation for a tag value; anything outside 1..8 is asStored.
PictureOrientation orientationFromTag(int value);

// True for the orientations that exchange width and height.
bool orientationSwapsSides(PictureOrientation orientation);

// Makes `out` the picture `stored` turned by `orientation`, with the same
// bits per pixel. False (out empty) when the turned picture cannot be made.
// REQUIRES: stored is not empty and is not `out`.
bool orientPicture(const Picture& stored, PictureOrientation orientation, Picture& out);

}  // namespace textoril
