#include "imageio/gif_decoder.h"

#include <gif_lib.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "common/translation.h"
#include "imageio/file_bytes.h"
#include "imageio/library_memory.h"
#include "imageio/load_failure.h"
#include "imageio/load_limits.h"

namespace textoril {

namespace {

constexpr char kFormat[] = "GIF";

// A 12-bit LZW code stands for at most 4096 pixels: 2730 a byte.
constexpr uint64_t kLzwPixelsPerByte = 2730;

int readFromFile(GifFileType* gif, GifByteType* buffer, int count) {
  if (count <= 0) return 0;
  return static_cast<int>(std::fread(buffer, 1, static_cast<size_t>(count), static_cast<std::FILE*>(gif->UserData)));
}

// Reads records up to the first picture's descriptor, passing over extensions
// (the graphic control extension only matters for transparency, which keeps
// the stored colour). False when the file ends or breaks before a picture.
bool readToFirstPicture(GifFileType* gif) {
  for (;;) {
    GifRecordType record = UNDEFINED_RECORD_TYPE;
    if (DGifGetRecordType(gif, &record) != GIF_OK) return false;
    if (record == IMAGE_DESC_RECORD_TYPE) return DGifGetImageDesc(gif) == GIF_OK;
    if (record != EXTENSION_RECORD_TYPE) return false;
    int code = 0;
    GifByteType* block = nullptr;
    if (DGifGetExtension(gif, &code, &block) != GIF_OK) return false;
    while (block != nullptr) {
      if (DGifGetExtensionNext(gif, &block) != GIF_OK) return false;
    }
  }
}

// Rows of an interlaced picture arrive in four passes.
struct InterlacePass {
  int first;
  int step;
};
constexpr InterlacePass kInterlaced[4] = {{0, 8}, {4, 8}, {2, 4}, {1, 2}};
constexpr InterlacePass kSequential[1] = {{0, 1}};

}  // namespace

GifDecoder::~GifDecoder() { release(); }

void GifDecoder::release() {
  if (gif_ != nullptr) {
    int error = 0;
    DGifCloseFile(gif_, &error);
  }
  gif_ = nullptr;
  width_ = 0;
  height_ = 0;
}

ProbeAnswer GifDecoder::probe(std::FILE* file, const std::string&) {
  release();
  unsigned char magic[6];
  if (std::fread(magic, 1, sizeof magic, file) != sizeof magic ||
      (std::memcmp(magic, "GIF87a", 6) != 0 && std::memcmp(magic, "GIF89a", 6) != 0)) {
    return ProbeAnswer::notThisFormat;
  }
  std::rewind(file);
  int error = 0;
  gif_ = DGifOpen(file, readFromFile, &error);
  if (gif_ == nullptr) return refuse(pictureDamaged(kFormat, translate("ungültiger Dateikopf")));
  if (!readToFirstPicture(gif_)) {
    release();
    return refuse(pictureWithoutPixels(kFormat));
  }
  const GifImageDesc& frame = gif_->Image;
  if (frame.Left < 0 || frame.Top < 0 || frame.Width < 1 || frame.Height < 1) {
    release();
    return refuse(pictureDamaged(kFormat, translate("Einzelbild ohne Fläche")));
  }
  // The screen, grown where the first picture reaches beyond it.
  const int64_t width = std::max<int64_t>(gif_->SWidth, int64_t{frame.Left} + frame.Width);
  const int64_t height = std::max<int64_t>(gif_->SHeight, int64_t{frame.Top} + frame.Height);
  // Sides are believed only as far as the file's LZW data could fill them
  // (the screen too: what the first picture leaves of it is black).
  const int64_t size = fileSize(file);
  if (Status sides = checkPictureSize(kFormat, width, height); !sides) {
    release();
    return refuse(std::move(sides));
  }
  const uint64_t pixels = static_cast<uint64_t>(width) * static_cast<uint64_t>(height);
  if (size < 0 || !dataCouldFill(pixels, pixels, static_cast<uint64_t>(size), kLzwPixelsPerByte)) {
    release();
    return refuse(pictureDataTooShort(kFormat, width, height));
  }
  width_ = static_cast<int32_t>(width);
  height_ = static_cast<int32_t>(height);
  return ProbeAnswer::picture24;
}

Status GifDecoder::decode(uint8_t* topRow, size_t stride) {
  if (gif_ == nullptr) return pictureWithoutPixels(kFormat);
  const GifImageDesc& frame = gif_->Image;
  const ColorMapObject* colours = frame.ColorMap != nullptr ? frame.ColorMap : gif_->SColorMap;
  // Entries beyond the colour table (or without one) are black. Four bytes an
  // entry, so a pixel is one 4-byte store that the next pixel overwrites.
  uint8_t palette[256][4] = {};
  if (colours != nullptr && colours->Colors != nullptr) {
    const int count = std::min(colours->ColorCount, 256);
    for (int i = 0; i < count; ++i) {
      palette[i][0] = colours->Colors[i].Blue;
      palette[i][1] = colours->Colors[i].Green;
      palette[i][2] = colours->Colors[i].Red;
    }
  }
  std::vector<GifPixelType> line;
  try {
    line.resize(static_cast<size_t>(frame.Width));
  } catch (const std::bad_alloc&) {
    release();
    return Status::OutOfMemory();
  }
  const RowReporter reporter = rowReporter();
  const bool interlaced = frame.Interlace;
  const InterlacePass* passes = interlaced ? kInterlaced : kSequential;
  const int passCount = interlaced ? 4 : 1;
  bool ok = true;
  int rowsRead = 0;
  for (int p = 0; p < passCount && ok; ++p) {
    for (int y = passes[p].first; y < frame.Height; y += passes[p].step) {
      if (DGifGetLine(gif_, line.data(), frame.Width) != GIF_OK) {
        ok = false;
        break;
      }
      ++rowsRead;
      uint8_t* out = topRow + static_cast<size_t>(frame.Top + y) * stride + static_cast<size_t>(frame.Left) * 3;
      const int last = frame.Width - 1;  // its fourth byte would reach beyond the pixel's row
      for (int x = 0; x < last; ++x, out += 3) std::memcpy(out, palette[line[static_cast<size_t>(x)]], 4);
      std::memcpy(out, palette[line[static_cast<size_t>(last)]], 3);
      if (!interlaced) reporter.report(frame.Top + y + 1);
    }
  }
  release();
  // A file cut short keeps the rows it gave.
  if (ok || rowsRead > 0) return Status::Ok();
  return pictureWithoutPixels(kFormat);
}

}  // namespace textoril
