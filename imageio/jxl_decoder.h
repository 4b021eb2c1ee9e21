// JPEG XL files through libjxl: the first frame (an animation's frames after
// it are never decoded), 32-bit where the file has alpha, else 24-bit. The
// codestream's orientation (which encoders take from EXIF) is applied by the
// loader.
#pragma once

#include <atomic>
#include <cstddef>
#include <vector>

#include "imageio/picture_decoder.h"

struct JxlDecoderStruct;

namespace textoril {

// What libjxl may allocate for one picture, counted through its memory manager.
struct JxlMemoryBudget {
  std::atomic<size_t> used{0};
  std::atomic<size_t> limit{0};
};

class JpegXlDecoder final : public PictureDecoder {
 public:
  JpegXlDecoder() = default;
  ~JpegXlDecoder() override;
  JpegXlDecoder(const JpegXlDecoder&) = delete;
  JpegXlDecoder& operator=(const JpegXlDecoder&) = delete;

  ProbeAnswer probe(std::FILE* file, const std::string& path) override;
  int32_t pictureWidth() const override { return width_; }
  int32_t pictureHeight() const override { return height_; }
  Status decode(uint8_t* topRow, size_t stride) override;
  void release() override;
  PictureOrientation pictureOrientation() const override { return orientation_; }

 private:
  std::vector<uint8_t> copy_;
  JxlDecoderStruct* decoder_ = nullptr;
  void* runner_ = nullptr;
  JxlMemoryBudget budget_;
  int32_t width_ = 0;
  int32_t height_ = 0;
  bool alpha_ = false;
  PictureOrientation orientation_ = PictureOrientation::asStored;
};

}  // namespace textoril
