#include "imageio/bmp_reader.h"

#include <unistd.h>

#include <QBuffer>
#include <QByteArray>
#include <QFile>
#include <QImageReader>

#include <cstdlib>
#include <vector>

#include "imageio/bmp_info_header.h"
#include "imageio/file_bytes.h"
#include "imageio/load_limits.h"
#include "imageio/qt_picture_io.h"

namespace textoril {

namespace {

// The info header from the file's first bytes; size 0 when unreadable.
BmpInfoHeader fileInfoHeader(int fd) {
  uint8_t head[kBmpHeadBytes] = {};
  const ssize_t got = pread(fd, head, sizeof head, 0);
  BmpInfoHeader header;
  if (got <= 0 || !readBmpInfoHeader(head, static_cast<size_t>(got), header)) return BmpInfoHeader{};
  return header;
}

}  // namespace

bool readBmpPicture(std::FILE* file, Picture& slot) {
  slot.release();
  const int fd = fileno(file);
  if (lseek(fd, 0, SEEK_SET) != 0) return false;
  const BmpInfoHeader header = fileInfoHeader(fd);
  QuietQtMessages quiet;
  // Headers that Qt's reader refuses but whose fields it knows by another
  // size are read from a copy with the header it takes; all others straight
  // from the file.
  QFile fileDevice;
  std::vector<uint8_t> widened;
  QByteArray widenedBytes;
  QBuffer widenedDevice;
  QIODevice* device = &fileDevice;
  if (needsWidenedInfoHeader(header)) {
    if (std::fseek(file, 0, SEEK_SET) != 0 || !readRestOfFile(file, widened) || !widenInfoHeader(widened)) {
      return false;
    }
    widenedBytes = QByteArray::fromRawData(reinterpret_cast<const char*>(widened.data()),
                                           static_cast<qsizetype>(widened.size()));
    widenedDevice.setBuffer(&widenedBytes);
    device = &widenedDevice;
  }
  const bool opened = device == &fileDevice
                          ? fileDevice.open(fd, QIODevice::ReadOnly, QFileDevice::DontCloseHandle)
                          : widenedDevice.open(QIODevice::ReadOnly);
  if (!opened) return false;
  // Only the bitmap reader: a file that begins "BM" is never read as another format.
  QImageReader reader(device, "bmp");
  reader.setAutoDetectImageFormat(false);
  reader.setDecideFormatFromContent(false);
  // A file stored top row first has a negative height; Qt reports it as it
  // is stored and fills an image of the positive height top row first.
  const QSize stored = reader.size();
  if (stored.width() <= 0 || stored.height() == 0 || stored.height() == INT32_MIN) return false;
  const QSize size(stored.width(), std::abs(stored.height()));
  if (!pictureSizeAllowed(size.width(), size.height())) return false;

  // Qt leaves the pixels of a cut file unset; handed a zero-filled image of its
  // own format it writes into that instead, so what the file lacks is black.
  const QImage::Format format = reader.imageFormat();
  if (format == QImage::Format_Invalid) return false;
  QImage image(size, format);
  if (image.isNull()) return false;
  image.fill(0);
  const int previousLimit = QImageReader::allocationLimit();
  QImageReader::setAllocationLimit(allocationLimitFor(size.width(), size.height()));
  const bool read = reader.read(&image);
  QImageReader::setAllocationLimit(previousLimit);
  if (!read || image.isNull()) return false;

  const int fileBits = header.bitsPerPixel;
  int bits = image.hasAlphaChannel() ? 32 : 24;
  if (fileBits >= 1 && fileBits <= 8) bits = 32;  // palette colours as true colour
  else if (fileBits == 16 || fileBits == 24) bits = 24;
  else if (fileBits == 32) bits = 32;
  return copyImageToPicture(image, bits, slot);
}

ProbeAnswer BmpDecoder::probe(std::FILE* file, const std::string&) {
  picture_.release();
  unsigned char magic[2] = {0, 0};
  if (std::fread(magic, 1, sizeof magic, file) != sizeof magic || magic[0] != 'B' || magic[1] != 'M') {
    return ProbeAnswer::notThisFormat;
  }
  if (!readBmpPicture(file, picture_)) return ProbeAnswer::unreadable;
  return answerForPicture();
}

}  // namespace textoril
