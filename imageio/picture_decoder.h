// One entry of the decoder list: recognises its format in an open file and
// writes the pixels into a zero-filled picture made by the loader.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "imageio/load_progress.h"

namespace textoril {

class PictureDecoder {
 public:
  virtual ~PictureDecoder() = default;

  // `file` is positioned at its first byte; `path` names the same file.
  // Answers 0 (not this format; nothing is kept), 1 (this format, 24 bits per
  // pixel) or 2 (this format, 32 bits per pixel). What a successful probe
  // learns is kept until decode or release.
  virtual int probe(std::FILE* file, const std::string& path) = 0;

  // Valid after a probe that answered 1 or 2.
  virtual int32_t pictureWidth() const = 0;
  virtual int32_t pictureHeight() const = 0;

  // Writes the pixels as blue, green, red (alpha fourth in 32-bit pictures)
  // into the picture whose top row is `topRow`, then releases the working
  // state. REQUIRES: a successful probe; a zero-filled picture of that size.
  // Stops early on damaged data; the rows not reached stay black.
  virtual bool decode(uint8_t* topRow, size_t stride) = 0;

  // Drops the working state of a successful probe without decoding.
  virtual void release() = 0;

  // Where decode reports rows that hold their final pixels (nothing when null).
  // Set by the loader around decode only.
  void setLoadProgress(LoadProgress* progress) { progress_ = progress; }

 protected:
  // For decoders that write final rows top-down in order: rows 0..rows-1 are done.
  void publishRows(int32_t rows) {
    if (progress_ != nullptr) progress_->publish(rows);
  }

 private:
  LoadProgress* progress_ = nullptr;
};

}  // namespace textoril
