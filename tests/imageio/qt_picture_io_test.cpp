// Copying a Qt image into a picture goes a strip of rows at a time: every
// source format, with or without a colour table, must come out exactly as a
// conversion of the whole image would, across strip borders and a short last
// strip.
#include <QImage>

#include <gtest/gtest.h>

#include <cstring>

#include "imageio/picture.h"
#include "qt_picture_io.h"

namespace textoril {
namespace {

// A pattern that differs in every row and column, in the given format.
QImage patterned(int width, int height, QImage::Format format) {
  QImage argb(width, height, QImage::Format_ARGB32);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      argb.setPixel(x, y, qRgba((x * 7 + y) & 255, (x * y) & 255, (y * 3 + x / 2) & 255, (x + 2 * y) & 255));
    }
  }
  return argb.convertToFormat(format);
}

TEST(CopyImageToPicture, MatchesAWholeImageConversionForEveryFormat) {
  struct Case {
    QImage::Format format;
    int bitsPerPixel;
  };
  const Case cases[] = {
      {QImage::Format_Indexed8, 24}, {QImage::Format_Mono, 24},       {QImage::Format_MonoLSB, 32},
      {QImage::Format_RGB16, 24},    {QImage::Format_RGB32, 24},      {QImage::Format_ARGB32, 32},
      {QImage::Format_RGB888, 24},   {QImage::Format_Grayscale8, 24}, {QImage::Format_RGBA64, 32},
  };
  // 300 columns: strips of 218 rows, the last one short; the widest picture: strips of 2 rows.
  const QSize sizes[] = {{300, 701}, {1, 3}, {32767, 5}};
  for (const Case& c : cases) {
    for (const QSize size : sizes) {
      SCOPED_TRACE(testing::Message() << "format " << c.format << ", " << size.width() << " x " << size.height());
      const QImage image = patterned(size.width(), size.height(), c.format);
      Picture picture;
      ASSERT_TRUE(copyImageToPicture(image, c.bitsPerPixel, picture));
      const QImage expected =
          image.convertToFormat(c.bitsPerPixel == 32 ? QImage::Format_ARGB32 : QImage::Format_BGR888);
      ASSERT_EQ(picture.width(), size.width());
      ASSERT_EQ(picture.height(), size.height());
      const size_t rowBytes = static_cast<size_t>(size.width()) * (c.bitsPerPixel / 8);
      for (int y = 0; y < size.height(); ++y) {
        ASSERT_EQ(std::memcmp(picture.row(y), expected.constScanLine(y), rowBytes), 0) << "row " << y;
      }
    }
  }
}

TEST(CopyImageToPicture, NullImageLeavesThePictureEmpty) {
  Picture picture;
  ASSERT_TRUE(picture.allocate(2, 2, 24));
  EXPECT_FALSE(copyImageToPicture(QImage(), 24, picture));
  EXPECT_EQ(picture.data(), nullptr);
}

}  // namespace
}  // namespace textoril
