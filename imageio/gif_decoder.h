// GIF files through giflib: the first picture of the file on its logical
// screen, always 24-bit. Transparency is treated as for palette PNG files: the
// transparent entry keeps its stored colour. Screen pixels outside the first
// picture stay black. Later pictures of an animation are never read.
#pragma once

#include "imageio/picture_decoder.h"

struct GifFileType;

namespace textoril {

class GifDecoder final : public PictureDecoder {
 public:
  GifDecoder() = default;
  ~GifDecoder() override;
  GifDecoder(const GifDecoder&) = delete;
  GifDecoder& operator=(const GifDecoder&) = delete;

  ProbeAnswer probe(std::FILE* file, const std::string& path) override;
  int32_t pictureWidth() const override { return width_; }
  int32_t pictureHeight() const override { return height_; }
  Status decode(uint8_t* topRow, size_t stride) override;
  void release() override;

  // What the library reads from: the file, and whether it has run out (the
  // library was then given zeros, and no row decoded after that is kept).
  struct Input {
    std::FILE* file = nullptr;
    bool ended = false;
  };

 private:
  Input input_;
  GifFileType* gif_ = nullptr;
  int32_t width_ = 0;
  int32_t height_ = 0;
};

}  // namespace textoril
