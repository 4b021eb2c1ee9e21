/*
 * Keeps the program-wide load limits and turns a file's declared sides into OK or a refusal
 * status.
 */
#include "imageio/load_limits.h"

#include "common/translation.h"
#include "imageio/load_failure.h"

namespace textoril {

namespace {
LoadLimits gLimits;
}  // namespace

void setLoadLimits(const LoadLimits& limits) { gLimits = limits; }

const LoadLimits& loadLimits() { return gLimits; }

bool pictureSizeAllowed(int64_t width, int64_t height) {
  if (width < 1 || width > kMaxPictureSide || height < 1 || height > kMaxPictureSide) return false;
  // Both sides are 1 to 32767 here, so the product stays below 2^30.
  return static_cast<uint64_t>(width) * static_cast<uint64_t>(height) <= gLimits.maxPixels;
}

Status checkPictureSize(const char* format, int64_t width, int64_t height) {
  // Tested first: pictureSizeAllowed refuses such sides too, and they would be reported as too
  // large.
  if (width < 1 || height < 1) return pictureDamaged(format, translate("Breite oder Höhe 0"));
  if (!pictureSizeAllowed(width, height)) return pictureTooLarge(width, height);
  return Status::Ok();
}

}  // namespace textoril
