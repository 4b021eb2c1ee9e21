// HEIF files (HEIC) and AVIF files through libheif and its decoders: the
// primary image, turned and mirrored by the file's own irot and imir boxes
// (the library does that; an EXIF orientation in these files is not applied
// again). 32-bit where the image has alpha, else 24-bit.
#pragma once

#include <vector>

#include "imageio/picture_decoder.h"

struct heif_context;
struct heif_image_handle;

namespace textoril {

class HeifDecoder final : public PictureDecoder {
 public:
  HeifDecoder();
  ~HeifDecoder() override;
  HeifDecoder(const HeifDecoder&) = delete;
  HeifDecoder& operator=(const HeifDecoder&) = delete;

  ProbeAnswer probe(std::FILE* file, const std::string& path) override;
  int32_t pictureWidth() const override { return width_; }
  int32_t pictureHeight() const override { return height_; }
  Status decode(uint8_t* topRow, size_t stride) override;
  void release() override;

 private:
  std::vector<uint8_t> copy_;
  heif_context* context_ = nullptr;
  heif_image_handle* handle_ = nullptr;
  int32_t width_ = 0;
  int32_t height_ = 0;
  bool alpha_ = false;
};

}  // namespace textoril
