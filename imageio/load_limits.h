// What one load may cost, and the size check every reader applies to the
// sides a file declares. Below the readers: each of them includes this, never
// the loader that dispatches to them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "imageio/picture.h"

namespace textoril {

// What one load may cost. The defaults take every picture up to kMaxPictureSide
// a side; lower them where memory is scarce. A picture over `maxPixels` fails to
// load; a library that needs more working memory than `maxLibraryMemory` fails
// to read its file.
struct LoadLimits {
  uint64_t maxPixels = static_cast<uint64_t>(kMaxPictureSide) * kMaxPictureSide;
  size_t maxLibraryMemory = size_t{1} << 30;
};

// Not thread-safe: set before loading, on the thread that loads.
void setLoadLimits(const LoadLimits& limits);
const LoadLimits& loadLimits();

// True when a picture of this size is allowed by kMaxPictureSide and the limits.
bool pictureSizeAllowed(int64_t width, int64_t height);

}  // namespace textoril
