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

// The library reads the picture data a block of up to 255 bytes at a time
// and gives up on a block cut short. Where the file ends it gets zeros
// instead, so the rows decoded before stay; decode stops at the first row
// read after that.
int readFromFile(GifFileType* gif, GifByteType* buffer, int count) {
  if (count <= 0) return 0;
  auto* input = static_cast<GifDecoder::Input*>(gif->UserData);
  const size_t wanted = static_cast<size_t>(count);
  const size_t got = input->ended ? 0 : std::fread(buffer, 1, wanted, input->file);
  if (got < wanted) {
    input->ended = true;
    std::memset(buffer + got, 0, wanted - got);
  }
  return count;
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
  input_ = Input{file, false};
  gif_ = DGifOpen(&input_, readFromFile, &error);
  if (gif_ == nullptr) return refuse(pictureDamaged(kFormat, translate("ungültiger Dateikopf")));
  // A file that ends before its first picture's data begins holds no pixels.
  if (!readToFirstPicture(gif_) || input_.ended) {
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
  // Once the file has run out the library decodes zeros, which make index 0
  // from the last whole code on: in a picture read once, top-down, without a
  // ring, rows go on being decoded and everything after the last other index
  // is made black; otherwise decoding stops at the row where the file ran out.
  const bool pastTheEndInPlace = !interlaced && ringRows() == 0;
  int lastRow = -1;     // where the last index other than 0 decoded after the end lies
  int lastColumn = -1;
  int firstRowPastTheEnd = -1;
  for (int p = 0; p < passCount && ok; ++p) {
    for (int y = passes[p].first; y < frame.Height; y += passes[p].step) {
      if (DGifGetLine(gif_, line.data(), frame.Width) != GIF_OK) {
        ok = false;
        break;
      }
      if (input_.ended) {
        if (!pastTheEndInPlace) {
          ok = false;
          break;
        }
        if (firstRowPastTheEnd < 0) firstRowPastTheEnd = y;
        for (int x = frame.Width - 1; x >= 0; --x) {
          if (line[static_cast<size_t>(x)] != 0) {
            lastRow = y;
            lastColumn = x;
            break;
          }
        }
      }
      ++rowsRead;
      uint8_t* out = topRow + static_cast<size_t>(frame.Top + y) * stride + static_cast<size_t>(frame.Left) * 3;
      const int last = frame.Width - 1;  // its fourth byte would reach beyond the pixel's row
      for (int x = 0; x < last; ++x, out += 3) std::memcpy(out, palette[line[static_cast<size_t>(x)]], 4);
      std::memcpy(out, palette[line[static_cast<size_t>(last)]], 3);
      // Rows decoded after the file ran out are final only once it is known where its data ended.
      if (!interlaced && !input_.ended) reporter.report(frame.Top + y + 1);
    }
  }
  if (firstRowPastTheEnd >= 0) {
    const int fromRow = lastRow >= 0 ? lastRow : firstRowPastTheEnd;
    const int fromColumn = lastRow >= 0 ? lastColumn + 1 : 0;
    for (int y = fromRow; y < rowsRead; ++y) {
      const int first = y == fromRow ? fromColumn : 0;
      uint8_t* out = topRow + static_cast<size_t>(frame.Top + y) * stride + static_cast<size_t>(frame.Left + first) * 3;
      std::memset(out, 0, static_cast<size_t>(frame.Width - first) * 3);
    }
    if (fromRow == 0 && fromColumn == 0) rowsRead = 0;
  }
  release();
  // A file cut short keeps the rows it gave.
  if (ok || rowsRead > 0) return Status::Ok();
  return pictureWithoutPixels(kFormat);
}

}  // namespace textoril
