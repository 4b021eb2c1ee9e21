#include "imageio/bmp_reader.h"

#include <unistd.h>

#include <QFile>
#include <QImageReader>

#include "imageio/load_limits.h"
#include "imageio/qt_picture_io.h"

namespace textoril {

namespace {

// Bits per pixel from the file's own header: the info header's size at byte
// 14 tells where the bit count lies. 0 when the header is unreadable.
int fileBitsPerPixel(int fd) {
  unsigned char header[30];
  if (pread(fd, header, sizeof header, 0) != static_cast<ssize_t>(sizeof header)) return 0;
  const uint32_t infoSize = header[14] | (header[15] << 8) | (header[16] << 16) | (uint32_t{header[17]} << 24);
  const size_t at = infoSize == 12 ? 24 : 28;  // old 12-byte headers keep 16-bit sizes
  return header[at] | (header[at + 1] << 8);
}

}  // namespace

bool readBmpPicture(std::FILE* file, Picture& slot) {
  slot.release();
  const int fd = fileno(file);
  if (lseek(fd, 0, SEEK_SET) != 0) return false;
  QuietQtMessages quiet;
  QFile device;
  if (!device.open(fd, QIODevice::ReadOnly, QFileDevice::DontCloseHandle)) return false;
  // Only the bitmap reader: a file that begins "BM" is never read as another format.
  QImageReader reader(&device, "bmp");
  reader.setAutoDetectImageFormat(false);
  reader.setDecideFormatFromContent(false);
  const QSize size = reader.size();
  if (!size.isValid() || !pictureSizeAllowed(size.width(), size.height())) return false;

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

  const int fileBits = fileBitsPerPixel(fd);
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
  return picture_.bitsPerPixel() == 32 ? ProbeAnswer::picture32 : ProbeAnswer::picture24;
}

bool BmpDecoder::decode(uint8_t*, size_t) {
  picture_.release();
  return false;  // the picture is handed over whole
}

bool BmpDecoder::takePicture(Picture& slot) {
  slot = std::move(picture_);
  return true;
}

}  // namespace textoril
