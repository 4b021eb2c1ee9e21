// Feeds arbitrary bytes to the bitmap decoder, as a bitmap file and as the
// bitmap image of an icon entry whose sides come from the first bytes.
#include <cstddef>
#include <cstdint>

#include "imageio/bitmap_pixels.h"
#include "imageio/picture.h"

// The default load limits: a small input that takes more than the fuzzer's
// memory limit is a finding.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  textoril::Picture picture;
  textoril::decodeBitmapFile(data, size, picture);
  if (size >= 2) {
    const textoril::IconEntrySize entry{data[0], data[1], 0};
    textoril::decodeIconBitmap(data + 2, size - 2, entry, picture);
  }
  return 0;
}
