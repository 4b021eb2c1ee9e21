// What one load may cost, and the size check every reader applies to the
// sides a file declares. Below the readers: each of them includes this, never
// the loader that dispatches to them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/status.h"
#include "imageio/picture.h"

namespace textoril {

// What one load may cost. The defaults take every picture up to kMaxPictureSide
// a side; lower them where memory is scarce. A picture over `maxPixels` fails to
// load. `maxLibraryMemory` caps what a library may take for a picture its
// file's data does not back (see libraryMemoryFor), and what libjpeg and
// libtiff may allocate at once.
struct LoadLimits {
  uint64_t maxPixels = static_cast<uint64_t>(kMaxPictureSide) * kMaxPictureSide;
  size_t maxLibraryMemory = size_t{1} << 30;
};

// Not thread-safe: set before loading, on the thread that loads.
void setLoadLimits(const LoadLimits& limits);
const LoadLimits& loadLimits();

// True when a picture of this size is allowed by kMaxPictureSide and the limits.
bool pictureSizeAllowed(int64_t width, int64_t height);

// The same as a status: OK, damaged (a side of 0 or less, in a `format` file)
// or too large (with the sides and the limit).
Status checkPictureSize(const char* format, int64_t width, int64_t height);

}  // namespace textoril
