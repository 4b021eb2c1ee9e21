#include "qt_bitmap_oracle.h"

#include <unistd.h>

#include <QBuffer>
#include <QByteArray>
#include <QFile>
#include <QImageReader>

#include <cstdlib>
#include <vector>

#include "bmp_info_header.h"
#include "imageio/file_bytes.h"
#include "imageio/load_limits.h"
#include "qt_picture_io.h"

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

bool readBmpThroughQt(std::FILE* file, Picture& slot) {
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

bool readIconBitmapThroughQt(const std::vector<uint8_t>& file, size_t entry, size_t offset, size_t bytes,
                             Picture& slot) {
  slot.release();
  if (entry + 16 > file.size() || offset > file.size() || bytes > file.size() - offset) return false;
  // The one image as an icon file of its own, as the icon reader takes it.
  QByteArray single(reinterpret_cast<const char*>(file.data()), 6);
  single[4] = 1;
  single[5] = 0;
  single.append(reinterpret_cast<const char*>(&file[entry]), 16);
  const uint32_t start = 6 + 16;
  for (int i = 0; i < 4; ++i) single[6 + 12 + i] = static_cast<char>(start >> (8 * i));
  single.append(reinterpret_cast<const char*>(&file[offset]), static_cast<qsizetype>(bytes));
  QuietQtMessages quiet;
  QBuffer device(&single);
  if (!device.open(QIODevice::ReadOnly)) return false;
  QImageReader reader(&device, (file[2] | (file[3] << 8)) == 1 ? "ico" : "cur");
  reader.setAutoDetectImageFormat(false);
  reader.setDecideFormatFromContent(false);
  QImage read;
  if (!reader.read(&read) || read.isNull() || !pictureSizeAllowed(read.width(), read.height())) return false;
  return copyImageToPicture(read, 32, slot);
}

}  // namespace textoril
