// JPEG files through libjpeg, read on from the open file chunk by chunk: always
// 24-bit pictures (greyscale as equal red, green and blue; CMYK and YCCK
// converted to RGB).
#pragma once

#include <memory>

#include "imageio/picture_decoder.h"

namespace textoril {

struct JpegSession;

// Progressive files stop taking in scans after this many and show what they
// have: legitimate encoders write a dozen or two, hostile files thousands.
inline constexpr int kMaxJpegScans = 100;

class JpegDecoder final : public PictureDecoder {
 public:
  JpegDecoder();
  ~JpegDecoder() override;
  JpegDecoder(const JpegDecoder&) = delete;
  JpegDecoder& operator=(const JpegDecoder&) = delete;

  ProbeAnswer probe(std::FILE* file, const std::string& path) override;
  int32_t pictureWidth() const override { return width_; }
  int32_t pictureHeight() const override { return height_; }
  Status decode(uint8_t* topRow, size_t stride) override;
  void release() override;
  PictureOrientation pictureOrientation() const override { return orientation_; }
  bool streamsRows() const override { return true; }

 private:
  std::unique_ptr<JpegSession> session_;
  int32_t width_ = 0;
  int32_t height_ = 0;
  PictureOrientation orientation_ = PictureOrientation::asStored;
};

}  // namespace textoril
