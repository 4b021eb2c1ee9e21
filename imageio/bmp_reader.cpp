/*
 * Reads a bitmap file whole into memory and decodes it from there; a probe that finds the magic
 * runs this full load into picture_.
 */
#include "imageio/bmp_reader.h"

#include <vector>

#include "imageio/bitmap_pixels.h"
#include "imageio/file_bytes.h"

namespace textoril {

Status readBmpPicture(std::FILE* file, Picture& slot) {
  slot.release();
  std::vector<uint8_t> bytes;
  // Rewinds first, because the probe has already consumed the two magic bytes that the decoder
  // checks again.
  if (std::fseek(file, 0, SEEK_SET) != 0 || !readRestOfFile(file, bytes)) return Status::OutOfMemory();
  return decodeBitmapFile(bytes.data(), bytes.size(), slot);
}

ProbeAnswer BmpDecoder::probe(std::FILE* file, const std::string&) {
  picture_.release();
  unsigned char magic[2] = {0, 0};
  // An empty or one-byte file gives a short count and ends here too.
  if (std::fread(magic, 1, sizeof magic, file) != sizeof magic || magic[0] != 'B' || magic[1] != 'M') {
    return ProbeAnswer::notThisFormat;
  }
  if (Status read = readBmpPicture(file, picture_); !read) return refuse(std::move(read));
  return answerForPicture();
}

}  // namespace textoril
