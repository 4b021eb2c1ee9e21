// Shared pieces of the readers that go through Qt's image reader (bitmap and
// icon files): reading from the open file and keeping Qt's reports quiet.
#pragma once

#include <QImage>
#include <QtGlobal>

#include <cstdio>

#include "imageio/picture.h"

namespace textoril {

// Discards Qt's messages while alive: a damaged file must not leave text on
// the console. Only the loading thread reads pictures, so swapping the
// process-wide handler for the duration is safe.
class QuietQtMessages {
 public:
  QuietQtMessages();
  ~QuietQtMessages();
  QuietQtMessages(const QuietQtMessages&) = delete;
  QuietQtMessages& operator=(const QuietQtMessages&) = delete;

 private:
  QtMessageHandler previous_;
};

// Copies `image` (any format) into `slot` as a 24- or 32-bit picture. False,
// leaving `slot` empty, when the picture cannot be made.
bool copyImageToPicture(const QImage& image, int bitsPerPixel, Picture& slot);

// Qt's allocation limit in MiB that lets a width x height picture through.
int allocationLimitFor(int64_t width, int64_t height);

}  // namespace textoril
