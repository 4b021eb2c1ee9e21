// One entry of the reader table: recognises its format in an open file and
// writes the pixels into a zero-filled picture made by the loader (or hands
// over a picture of its own).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>

#include "common/status.h"
#include "imageio/load_progress.h"
#include "imageio/picture.h"
#include "imageio/picture_orientation.h"

namespace textoril {

// Hands the rows a decoder has finished, top-down in order, on to the
// loader's progress (nothing when there is none); C-style row readers take one.
class RowReporter {
 public:
  explicit RowReporter(LoadProgress* progress) : progress_(progress) {}
  // Rows 0..rows-1 are done; a reader that gives rows back may hold the
  // decoder here until it has caught up.
  void report(int32_t rows) const {
    if (progress_ == nullptr) return;
    progress_->publish(rows);
    progress_->waitForRoom(rows);
  }

 private:
  LoadProgress* progress_;
};

// A probe's answer: not this reader's format (nothing is kept; the next
// reader is asked), this format with the depth of the picture it makes, or
// this format but unreadable (no other reader is asked; probeFailure says why).
enum class ProbeAnswer { notThisFormat, picture24, picture32, unreadable };

class PictureDecoder {
 public:
  virtual ~PictureDecoder() = default;

  // `file` is positioned at its first byte; `path` names the same file.
  // What a successful probe learns is kept until decode or release.
  virtual ProbeAnswer probe(std::FILE* file, const std::string& path) = 0;

  // Valid after a successful probe.
  virtual int32_t pictureWidth() const = 0;
  virtual int32_t pictureHeight() const = 0;

  // Writes the pixels as blue, green, red (alpha fourth in 32-bit pictures)
  // into the picture whose top row is `topRow`, then releases the working
  // state. REQUIRES: a successful probe; a zero-filled picture of that size.
  // Stops early on damaged data; the rows not reached stay black, and the
  // answer is OK as long as some pixels were decoded. An error (with the
  // reader's reason) only when the picture holds none of the file's pixels.
  virtual Status decode(uint8_t* topRow, size_t stride) = 0;

  // Drops the working state of a successful probe without decoding.
  virtual void release() = 0;

  // Why the last probe answered unreadable.
  const Status& probeFailure() const { return probeFailure_; }

  // How the decoded rows are meant to be seen, from the file's metadata; the
  // loader turns the picture after decode. Readers whose library turns the
  // picture itself answer asStored. Valid after a successful probe.
  virtual PictureOrientation pictureOrientation() const { return PictureOrientation::asStored; }

  // True for a reader that reports each row as final in top-to-bottom order
  // while it decodes, and may be held between rows: a one-shot conversion then
  // reads its rows as they come and gives them back behind it.
  virtual bool streamsRows() const { return false; }

  // A reader that makes the whole picture during its probe (bitmap and icon
  // files) hands it over here instead of decoding into the loader's
  // picture, and answers true. REQUIRES: a successful probe.
  virtual bool takePicture(Picture& slot) {
    (void)slot;
    return false;
  }

  // Where decode reports rows that hold their final pixels (nothing when null).
  // Set by the loader around decode only.
  void setLoadProgress(LoadProgress* progress) { progress_ = progress; }

  // For a reader that streams rows: the picture keeps only a ring of this
  // many rows (Picture::allocateRing), 0 when it keeps all. Set by the loader
  // around decode only.
  void setRingRows(int32_t ringRows) { ringRows_ = ringRows; }

 protected:
  // A probe's way to answer unreadable, keeping the reason.
  ProbeAnswer refuse(Status why) {
    probeFailure_ = std::move(why);
    return ProbeAnswer::unreadable;
  }

  // For decoders that write final rows top-down in order.
  RowReporter rowReporter() const { return RowReporter(progress_); }
  int32_t ringRows() const { return ringRows_; }

 private:
  LoadProgress* progress_ = nullptr;
  int32_t ringRows_ = 0;
  Status probeFailure_;
};

// Where a reader that streams rows writes row y of a picture whose top row is
// `topRow` and which keeps a ring of `ringRows` rows (0: all of them).
inline uint8_t* streamedRow(uint8_t* topRow, size_t stride, int32_t ringRows, uint32_t y) {
  return topRow + rowOffset(static_cast<int32_t>(y), stride, ringRows);
}

// Base of the readers that make the whole picture during their probe: they
// keep it in `picture_` and hand it over instead of decoding rows.
class WholePictureDecoder : public PictureDecoder {
 public:
  int32_t pictureWidth() const override { return picture_.width(); }
  int32_t pictureHeight() const override { return picture_.height(); }
  Status decode(uint8_t*, size_t) override {
    picture_.release();
    return Status::Ok();  // the picture is handed over whole
  }
  void release() override { picture_.release(); }
  bool takePicture(Picture& slot) override {
    slot = std::move(picture_);
    return true;
  }

 protected:
  // The answer for the picture just read into picture_.
  ProbeAnswer answerForPicture() const {
    return picture_.bitsPerPixel() == 32 ? ProbeAnswer::picture32 : ProbeAnswer::picture24;
  }

  Picture picture_;
};

}  // namespace textoril
