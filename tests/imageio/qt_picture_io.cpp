#include "qt_picture_io.h"

#include <QList>

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace textoril {

namespace {

// Qt splits a conversion over its threads only from 2^17 pixels on.
constexpr int32_t kStripPixels = 1 << 16;

void discardMessage(QtMsgType, const QMessageLogContext&, const QString&) {}

}  // namespace

QuietQtMessages::QuietQtMessages() : previous_(qInstallMessageHandler(discardMessage)) {}

QuietQtMessages::~QuietQtMessages() { qInstallMessageHandler(previous_); }

bool copyImageToPicture(const QImage& image, int bitsPerPixel, Picture& slot) {
  if (image.isNull() || !slot.allocate(image.width(), image.height(), bitsPerPixel)) {
    slot.release();
    return false;
  }
  // Qt's 32-bit formats lie in memory as blue, green, red, alpha on this
  // little-endian machine, and 24-bit BGR888 as blue, green, red.
  const QImage::Format target = bitsPerPixel == 32 ? QImage::Format_ARGB32 : QImage::Format_BGR888;
  // Converted a strip of rows at a time, each too small for Qt to hand parts
  // of it to its thread pool: a pool thread that cannot start (no memory left)
  // would leave the conversion waiting for ever. It also needs no second copy
  // of the whole picture.
  const int32_t width = image.width();
  const int32_t stripRows = std::max<int32_t>(1, kStripPixels / std::max<int32_t>(width, 1));
  const QList<QRgb> colours = image.colorTable();
  const size_t rowBytes = static_cast<size_t>(width) * (bitsPerPixel / 8);
  for (int32_t top = 0; top < slot.height(); top += stripRows) {
    const int32_t rows = std::min(stripRows, slot.height() - top);
    QImage strip(image.constScanLine(top), width, rows, image.bytesPerLine(), image.format());
    if (!colours.isEmpty()) strip.setColorTable(colours);
    const QImage converted = strip.convertToFormat(target);
    if (converted.isNull()) {
      slot.release();
      return false;
    }
    for (int32_t y = 0; y < rows; ++y) std::memcpy(slot.row(top + y), converted.constScanLine(y), rowBytes);
  }
  return true;
}

int allocationLimitFor(int64_t width, int64_t height) {
  // Room for the image as read and one converted copy, 4 bytes a pixel each.
  const int64_t mebibytes = (width * height * 8) / (int64_t{1} << 20) + 16;
  return mebibytes > 0x7fffffff ? 0x7fffffff : static_cast<int>(mebibytes);
}

}  // namespace textoril
