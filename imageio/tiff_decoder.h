// TIFF files through libtiff's RGBA image reader: always 32-bit pictures, the
// first image of the file, for the compression schemes listed in
// tiffCompressionDecodable.
#pragma once

#include "imageio/picture_decoder.h"

struct tiff;

namespace textoril {

// True for the compression numbers (tag 259) this decoder reads; other schemes
// are refused even where the library could decode them.
bool tiffCompressionDecodable(unsigned scheme);

struct TiffSource;

// What a file's extra samples make of the colours and the fourth byte.
enum class TiffAlphaRule {
  opaque,        // no extra sample, or not exactly one alpha sample: colours as stored, alpha 255
  asStored,      // one associated (premultiplied) alpha sample: colours as stored, its alpha
  multiplyDown,  // one unassociated alpha sample: each colour x alpha / 255 rounded down, its alpha
};
TiffAlphaRule tiffAlphaRule(unsigned extraCount, const uint16_t* extraKinds);

class TiffDecoder final : public PictureDecoder {
 public:
  TiffDecoder();
  ~TiffDecoder() override;
  TiffDecoder(const TiffDecoder&) = delete;
  TiffDecoder& operator=(const TiffDecoder&) = delete;

  // Reads through the already open `file` (the same file `path` names).
  ProbeAnswer probe(std::FILE* file, const std::string& path) override;
  int32_t pictureWidth() const override { return width_; }
  int32_t pictureHeight() const override { return height_; }
  Status decode(uint8_t* topRow, size_t stride) override;
  void release() override;
  PictureOrientation pictureOrientation() const override {
    return orientationFromTag(static_cast<int>(orientation_));
  }

 private:
  tiff* tiff_ = nullptr;
  TiffSource* source_ = nullptr;
  int32_t width_ = 0;
  int32_t height_ = 0;
  unsigned orientation_ = 1;
  TiffAlphaRule alphaRule_ = TiffAlphaRule::opaque;
  bool alphaFromSamples_ = false;  // the reader leaves this kind's alpha out: read it from the samples
  unsigned samplesPerPixel_ = 0;
  unsigned bitsPerSample_ = 0;
};

}  // namespace textoril
