// PNG files through libpng: 24-bit pictures for grey, palette and RGB files,
// 32-bit (alpha fourth) for grey+alpha and RGB+alpha.
#pragma once

#include "imageio/picture_decoder.h"

struct png_struct_def;
struct png_info_def;

namespace textoril {

class PngDecoder final : public PictureDecoder {
 public:
  // Room for the library's last message, which gives the reason of a failure.
  static constexpr size_t kMessageBytes = 128;

  // What the library reads from: the file, and whether it has run out (the
  // library was then given zeros, and nothing decoded after that is kept).
  struct Input {
    std::FILE* file = nullptr;
    int64_t size = -1;  // bytes of the file, -1 when unknown
    int64_t position = 0;
    bool ended = false;
  };

  PngDecoder() = default;
  ~PngDecoder() override;
  PngDecoder(const PngDecoder&) = delete;
  PngDecoder& operator=(const PngDecoder&) = delete;

  ProbeAnswer probe(std::FILE* file, const std::string& path) override;
  int32_t pictureWidth() const override { return width_; }
  int32_t pictureHeight() const override { return height_; }
  Status decode(uint8_t* topRow, size_t stride) override;
  void release() override;
  PictureOrientation pictureOrientation() const override { return orientation_; }
  // Interlaced files finish their rows only in the last pass.
  bool streamsRows() const override { return !interlaced_; }

 private:
  png_struct_def* png_ = nullptr;
  png_info_def* info_ = nullptr;
  int32_t width_ = 0;
  int32_t height_ = 0;
  int bitDepth_ = 0;
  int colorType_ = 0;
  bool interlaced_ = false;
  PictureOrientation orientation_ = PictureOrientation::asStored;
  char message_[kMessageBytes] = {};
  Input input_;
};

}  // namespace textoril
