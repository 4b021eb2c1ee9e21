// Feeds arbitrary bytes to the bitmap decoder, as a bitmap file and as the
// bitmap image of an icon entry whose sides come from the first bytes.
#include <cstddef>
#include <cstdint>

#include "imageio/bitmap_pixels.h"
#include "imageio/load_limits.h"
#include "imageio/picture.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Small enough that no input can reach the fuzzer's memory limit.
  textoril::LoadLimits limits;
  limits.maxPixels = uint64_t{4096} * 4096;
  textoril::setLoadLimits(limits);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  textoril::Picture picture;
  textoril::decodeBitmapFile(data, size, picture);
  if (size >= 2) {
    const textoril::IconEntrySize entry{data[0], data[1], 0};
    textoril::decodeIconBitmap(data + 2, size - 2, entry, picture);
  }
  return 0;
}
