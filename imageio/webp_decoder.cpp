#include "imageio/webp_decoder.h"

#include <webp/decode.h>
#include <webp/demux.h>

#include <cstring>

#include "common/translation.h"
#include "imageio/exif_orientation.h"
#include "imageio/file_bytes.h"
#include "imageio/library_memory.h"
#include "imageio/load_failure.h"
#include "imageio/load_limits.h"

namespace textoril {

namespace {

constexpr char kFormat[] = "WebP";

// Working memory of the library per canvas pixel: a lossless frame is decoded
// through a 32-bit buffer of its own. (A lossless coding of a flat picture
// takes no bits per pixel at all, so no ratio of pixels to bytes holds; the
// canvas is believed as far as the file backs that memory.)
constexpr uint64_t kLibraryBytesPerPixel = 4;

}  // namespace

WebpDecoder::~WebpDecoder() { release(); }

void WebpDecoder::release() {
  // The demuxer goes before copy_, because it points into those bytes and does not own them.
  if (demux_ != nullptr) WebPDemuxDelete(demux_);
  demux_ = nullptr;
  copy_.clear();
  copy_.shrink_to_fit();
  width_ = 0;
  height_ = 0;
  alpha_ = false;
  orientation_ = PictureOrientation::asStored;
}

ProbeAnswer WebpDecoder::probe(std::FILE* file, const std::string&) {
  release();
  unsigned char magic[12];
  if (std::fread(magic, 1, sizeof magic, file) != sizeof magic || std::memcmp(magic, "RIFF", 4) != 0 ||
      std::memcmp(magic + 8, "WEBP", 4) != 0) {
    return ProbeAnswer::notThisFormat;
  }
  std::rewind(file);
  if (!readRestOfFile(file, copy_)) {
    release();
    return refuse(Status::OutOfMemory());
  }
  const WebPData data{copy_.data(), copy_.size()};
  // A file cut short still gives the frames it begins, so their first rows show.
  WebPDemuxState state = WEBP_DEMUX_PARSE_ERROR;
  demux_ = WebPDemuxPartial(&data, &state);
  if (demux_ != nullptr && state < WEBP_DEMUX_PARSED_HEADER) {
    WebPDemuxDelete(demux_);
    demux_ = nullptr;
  }
  WebPIterator frame{};
  if (demux_ == nullptr || WebPDemuxGetFrame(demux_, 1, &frame) == 0) {
    release();
    return refuse(pictureDamaged(kFormat, translate("kein lesbares Einzelbild")));
  }
  const uint32_t width = WebPDemuxGetI(demux_, WEBP_FF_CANVAS_WIDTH);
  const uint32_t height = WebPDemuxGetI(demux_, WEBP_FF_CANVAS_HEIGHT);
  const bool covers = frame.x_offset == 0 && frame.y_offset == 0 && static_cast<uint32_t>(frame.width) == width &&
                      static_cast<uint32_t>(frame.height) == height;
  alpha_ = frame.has_alpha != 0 || !covers || (WebPDemuxGetI(demux_, WEBP_FF_FORMAT_FLAGS) & ALPHA_FLAG) != 0;
  WebPDemuxReleaseIterator(&frame);
  const uint64_t needed = uint64_t{width} * height * kLibraryBytesPerPixel;
  if (Status sides = checkPictureSize(kFormat, width, height); !sides) {
    release();
    return refuse(std::move(sides));
  }
  if (needed > libraryMemoryFor(width, height, kLibraryBytesPerPixel, copy_.size(), loadLimits().maxLibraryMemory)) {
    release();
    return refuse(pictureDataTooShort(kFormat, width, height));
  }
  WebPChunkIterator exif{};
  if (WebPDemuxGetChunk(demux_, "EXIF", 1, &exif) != 0) {
    orientation_ = orientationFromTag(exifOrientation(exif.chunk.bytes, exif.chunk.size));
  }
  WebPDemuxReleaseChunkIterator(&exif);
  width_ = static_cast<int32_t>(width);
  height_ = static_cast<int32_t>(height);
  return alpha_ ? ProbeAnswer::picture32 : ProbeAnswer::picture24;
}

Status WebpDecoder::decode(uint8_t* topRow, size_t stride) {
  if (demux_ == nullptr) return pictureWithoutPixels(kFormat);
  WebPIterator frame{};
  bool ok = WebPDemuxGetFrame(demux_, 1, &frame) != 0;
  int rows = 0;
  // The demuxer keeps every frame within the canvas.
  if (ok && frame.x_offset >= 0 && frame.y_offset >= 0 && frame.x_offset + frame.width <= width_ &&
      frame.y_offset + frame.height <= height_) {
    const size_t pixelBytes = alpha_ ? 4 : 3;
    uint8_t* corner = topRow + static_cast<size_t>(frame.y_offset) * stride +
                      static_cast<size_t>(frame.x_offset) * pixelBytes;
    const size_t room = stride * static_cast<size_t>(height_) - static_cast<size_t>(corner - topRow);
    // Decoded as far as the data goes, so a frame cut short keeps its first rows.
    WebPIDecoder* incremental =
        WebPINewRGB(alpha_ ? MODE_BGRA : MODE_BGR, corner, room, static_cast<int>(stride));
    if (incremental != nullptr) {
      const VP8StatusCode status = WebPIUpdate(incremental, frame.fragment.bytes, frame.fragment.size);
      ok = status == VP8_STATUS_OK;
      if (status == VP8_STATUS_OK || status == VP8_STATUS_SUSPENDED) {
        WebPIDecGetRGB(incremental, &rows, nullptr, nullptr, nullptr);
      }
      WebPIDelete(incremental);
    } else {
      ok = false;
    }
  } else {
    ok = false;
  }
  WebPDemuxReleaseIterator(&frame);
  release();
  if (ok || rows > 0) return Status::Ok();
  return pictureDamaged(kFormat, translate("Bilddaten fehlen oder sind fehlerhaft"));
}

}  // namespace textoril
