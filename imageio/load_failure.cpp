#include "imageio/load_failure.h"

#include <cerrno>
#include <cstdio>

#include "imageio/load_limits.h"

namespace textoril {

Status pictureTooLarge(int64_t width, int64_t height) {
  char text[160];
  if (width > kMaxPictureSide || height > kMaxPictureSide) {
    std::snprintf(text, sizeof text, "zu groß (%lld × %lld Pixel, höchstens %d Pixel je Seite)",
                  static_cast<long long>(width), static_cast<long long>(height), kMaxPictureSide);
  } else {
    std::snprintf(text, sizeof text, "zu groß (%lld × %lld Pixel, höchstens %llu Pixel)",
                  static_cast<long long>(width), static_cast<long long>(height),
                  static_cast<unsigned long long>(loadLimits().maxPixels));
  }
  return Status::Error(Status::Code::tooLarge, text);
}

Status pictureSidesBeyondLimit() {
  char text[120];
  std::snprintf(text, sizeof text, "zu groß (höchstens %d Pixel je Seite)", kMaxPictureSide);
  return Status::Error(Status::Code::tooLarge, text);
}

Status pictureDamaged(const char* format, const std::string& reason) {
  char text[240];
  std::snprintf(text, sizeof text, "beschädigt (%s: %s)", format, reason.c_str());
  return Status::Error(Status::Code::corrupt, text);
}

Status pictureDataTooShort(const char* format, int64_t width, int64_t height) {
  char text[160];
  std::snprintf(text, sizeof text, "beschädigt (%s: zu wenig Bilddaten für %lld × %lld Pixel)", format,
                static_cast<long long>(width), static_cast<long long>(height));
  return Status::Error(Status::Code::corrupt, text);
}

Status pictureWithoutPixels(const char* format) {
  char text[120];
  std::snprintf(text, sizeof text, "beschädigt (%s: keine Bilddaten)", format);
  return Status::Error(Status::Code::corrupt, text);
}

Status unknownPictureFormat() { return Status::Error(Status::Code::unknownFormat, "kein bekanntes Bildformat"); }

Status pictureFileUnreadable(int error) {
  if (error == EACCES || error == EPERM) {
    return Status::Error(Status::Code::permissionDenied, "keine Leseberechtigung");
  }
  return Status::FromErrno(error, {});
}

Status pictureNotAFile() {
  return Status::Error(Status::Code::invalidArgument, "keine gewöhnliche Datei");
}

}  // namespace textoril
