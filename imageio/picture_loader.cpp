#include "imageio/picture_loader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <vector>

#include "imageio/bmp_reader.h"
#include "imageio/gif_decoder.h"
#include "imageio/heif_decoder.h"
#include "imageio/icon_reader.h"
#include "imageio/jpeg_decoder.h"
#include "imageio/jxl_decoder.h"
#include "imageio/load_failure.h"
#include "imageio/picture_decoder.h"
#include "imageio/picture_orientation.h"
#include "imageio/png_decoder.h"
#include "imageio/tga_decoder.h"
#include "imageio/tiff_decoder.h"
#include "imageio/webp_decoder.h"

namespace textoril {

namespace {

// Every reader, in the order loading tries them.
const std::vector<std::unique_ptr<PictureDecoder>>& decoderList() {
  static const std::vector<std::unique_ptr<PictureDecoder>> list = [] {
    std::vector<std::unique_ptr<PictureDecoder>> decoders;
    decoders.push_back(std::make_unique<BmpDecoder>());
    decoders.push_back(std::make_unique<IconDecoder>());
    decoders.push_back(std::make_unique<PngDecoder>());
    decoders.push_back(std::make_unique<JpegDecoder>());
    // Formats with a signature of their own go before TGA, which has none.
    decoders.push_back(std::make_unique<WebpDecoder>());
    decoders.push_back(std::make_unique<GifDecoder>());
    decoders.push_back(std::make_unique<HeifDecoder>());
    decoders.push_back(std::make_unique<JpegXlDecoder>());
    decoders.push_back(std::make_unique<TgaDecoder>());
    decoders.push_back(std::make_unique<TiffDecoder>());
    return decoders;
  }();
  return list;
}

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// Opens only regular files: a pipe or a device could block or never end.
Status openRegularFile(const std::string& path, FilePtr& out) {
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return pictureFileUnreadable(errno);
  struct stat info {};
  if (fstat(fd, &info) != 0) {
    const int error = errno;
    close(fd);
    return pictureFileUnreadable(error);
  }
  if (!S_ISREG(info.st_mode)) {
    close(fd);
    return S_ISDIR(info.st_mode) ? pictureFileUnreadable(EISDIR) : pictureNotAFile();
  }
  std::FILE* file = fdopen(fd, "rb");
  if (file == nullptr) {
    close(fd);
    return Status::OutOfMemory();
  }
  out.reset(file);
  return Status::Ok();
}

bool toFirstByte(std::FILE* file) {
  std::clearerr(file);
  return std::fseek(file, 0, SEEK_SET) == 0;
}

// A picture whose file says it is to be seen turned is decoded as stored, then
// turned into the slot; its rows are final only then, so no rows are reported
// before the whole picture is there.
Status decodeTurned(PictureDecoder& decoder, PictureOrientation orientation, int32_t bitsPerPixel, Picture& slot) {
  Picture stored;
  if (!stored.allocate(decoder.pictureWidth(), decoder.pictureHeight(), bitsPerPixel)) {
    decoder.release();
    return Status::OutOfMemory();
  }
  if (Status decoded = decoder.decode(stored.data(), stored.stride()); !decoded) return decoded;
  if (!orientPicture(stored, orientation, slot)) return Status::OutOfMemory();
  return Status::Ok();
}

Status loadInto(const std::string& path, Picture& slot, LoadProgress* progress) {
  slot.release();
  FilePtr file;
  if (Status opened = openRegularFile(path, file); !opened) return opened;

  PictureDecoder* selected = nullptr;
  ProbeAnswer kind = ProbeAnswer::notThisFormat;
  for (const auto& decoder : decoderList()) {
    if (!toFirstByte(file.get())) return pictureFileUnreadable(errno != 0 ? errno : EIO);
    kind = decoder->probe(file.get(), path);
    if (kind == ProbeAnswer::unreadable) return decoder->probeFailure();
    if (kind != ProbeAnswer::notThisFormat) {
      selected = decoder.get();
      break;
    }
  }
  if (selected == nullptr) return unknownPictureFormat();
  if (selected->takePicture(slot)) return Status::Ok();

  const int32_t width = selected->pictureWidth();
  const int32_t height = selected->pictureHeight();
  const int32_t bitsPerPixel = kind == ProbeAnswer::picture32 ? 32 : 24;
  const PictureOrientation orientation = selected->pictureOrientation();
  if (Status sides = checkPictureSize("Bild", width, height); !sides) {
    selected->release();
    return sides;
  }
  if (orientation != PictureOrientation::asStored) return decodeTurned(*selected, orientation, bitsPerPixel, slot);
  // A reader that takes the rows once, as they come, may want only a ring of them.
  const bool streamed = progress != nullptr && selected->streamsRows();
  int32_t ringRows = streamed ? progress->ringRowsFor(width, height) : 0;
  if (ringRows <= kMaxRowsPerWrite) ringRows = 0;  // no room for the decoder to write in
  if (!slot.allocateRing(width, height, bitsPerPixel, ringRows)) {
    selected->release();
    return Status::OutOfMemory();
  }
  if (progress != nullptr) {
    if (streamed) progress->markStreamed();
    // The first rows of the ring are all the decoder may fill before the reader comes.
    if (slot.ringRows() > 0) progress->holdLoaderAt(ringRoom(slot.ringRows()));
  }
  // The file stays where the probe left it: a decoder may read on from there.
  // Rows are published only as they arrive: a decode that gives none fails
  // the load, one that breaks off later leaves black rows and succeeds.
  selected->setLoadProgress(progress);
  selected->setRingRows(slot.ringRows());
  Status decoded = selected->decode(slot.data(), slot.stride());
  selected->setRingRows(0);
  selected->setLoadProgress(nullptr);
  if (!decoded) slot.release();
  return decoded;
}

}  // namespace

Status loadPicture(const std::string& path, Picture& slot, LoadProgress* progress) {
  Status loaded = loadInto(path, slot, progress);
  if (progress != nullptr) progress->publish(loaded ? slot.height() : LoadProgress::kFailed);
  return loaded;
}

}  // namespace textoril
