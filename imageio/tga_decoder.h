// Truevision TGA files of image types 2 (uncompressed) and 10 (run-length
// coded) true colour, read from an in-memory copy: always 24-bit pictures.
#pragma once

#include <vector>

#include "imageio/picture_decoder.h"

namespace textoril {

class TgaDecoder final : public PictureDecoder {
 public:
  ProbeAnswer probe(std::FILE* file, const std::string& path) override;
  int32_t pictureWidth() const override { return width_; }
  int32_t pictureHeight() const override { return height_; }
  Status decode(uint8_t* topRow, size_t stride) override;
  void release() override;

 private:
  std::vector<uint8_t> copy_;
  int32_t width_ = 0;
  int32_t height_ = 0;
};

}  // namespace textoril
