// WebP files through libwebp: still pictures, and the first frame of an
// animation on its canvas (pixels outside the frame stay transparent black).
// 32-bit where the file has alpha, else 24-bit. The EXIF chunk's orientation
// is applied by the loader.
#pragma once

#include <vector>

#include "imageio/picture_decoder.h"

struct WebPDemuxer;

namespace textoril {

class WebpDecoder final : public PictureDecoder {
 public:
  WebpDecoder() = default;
  ~WebpDecoder() override;
  WebpDecoder(const WebpDecoder&) = delete;
  WebpDecoder& operator=(const WebpDecoder&) = delete;

  ProbeAnswer probe(std::FILE* file, const std::string& path) override;
  int32_t pictureWidth() const override { return width_; }
  int32_t pictureHeight() const override { return height_; }
  Status decode(uint8_t* topRow, size_t stride) override;
  void release() override;
  PictureOrientation pictureOrientation() const override { return orientation_; }

 private:
  std::vector<uint8_t> copy_;
  WebPDemuxer* demux_ = nullptr;
  int32_t width_ = 0;
  int32_t height_ = 0;
  bool alpha_ = false;
  PictureOrientation orientation_ = PictureOrientation::asStored;
};

}  // namespace textoril
