/*
 * Keeps one process-wide set of load limits and checks declared picture sizes against it.
 */
#include "imageio/load_limits.h"

namespace textoril {

namespace {
LoadLimits gLimits;
}  // namespace

void setLoadLimits(const LoadLimits& limits) { gLimits = limits; }

const LoadLimits& loadLimits() { return gLimits; }

bool pictureSizeAllowed(int64_t width, int64_t height) {
  if (width < 1 || width > kMaxPictureSide || height < 1 || height > kMaxPictureSide) return false;
  // Both sides are at most 32767 here, so the 64-bit product cannot overflow.
  return static_cast<uint64_t>(width) * static_cast<uint64_t>(height) <= gLimits.maxPixels;
}

}  // namespace textoril
