// Feeds arbitrary bytes to the EXIF reader as the block a file carries.
#include <cstddef>
#include <cstdint>

#include "imageio/exif_orientation.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const int orientation = textoril::exifOrientation(data, size);
  if (orientation < 1 || orientation > 8) __builtin_trap();  // the contract: always 1..8
  return 0;
}
