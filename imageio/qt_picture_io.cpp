#include "imageio/qt_picture_io.h"

#include <cstring>

namespace textoril {

namespace {

void discardMessage(QtMsgType, const QMessageLogContext&, const QString&) {}

}  // namespace

QuietQtMessages::QuietQtMessages() : previous_(qInstallMessageHandler(discardMessage)) {}

QuietQtMessages::~QuietQtMessages() { qInstallMessageHandler(previous_); }

bool copyImageToPicture(const QImage& image, int bitsPerPixel, Picture& slot) {
  // Qt's 32-bit formats lie in memory as blue, green, red, alpha on this
  // little-endian machine, and 24-bit BGR888 as blue, green, red.
  const QImage converted =
      image.convertToFormat(bitsPerPixel == 32 ? QImage::Format_ARGB32 : QImage::Format_BGR888);
  if (converted.isNull() || !slot.allocate(converted.width(), converted.height(), bitsPerPixel)) {
    slot.release();
    return false;
  }
  const size_t rowBytes = static_cast<size_t>(converted.width()) * (bitsPerPixel / 8);
  for (int32_t y = 0; y < slot.height(); ++y) std::memcpy(slot.row(y), converted.constScanLine(y), rowBytes);
  return true;
}

int allocationLimitFor(int64_t width, int64_t height) {
  // Room for the image as read and one converted copy, 4 bytes a pixel each.
  const int64_t mebibytes = (width * height * 8) / (int64_t{1} << 20) + 16;
  return mebibytes > 0x7fffffff ? 0x7fffffff : static_cast<int>(mebibytes);
}

}  // namespace textoril
