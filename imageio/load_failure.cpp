/*
 * Builds the Status values that say why a picture could not be loaded, most of them a code with a
 * translated sentence whose %1, %2 and %3 are filled from the list in order. Nothing is stored
 * here; a decoder returns the result or passes it to its refusal.
 */
#include "imageio/load_failure.h"

#include <cerrno>
#include <string>

#include "common/translation.h"
#include "imageio/load_limits.h"

namespace textoril {

// Only chooses which limit to name, the side before the pixel count; the caller must already have
// found the picture too large, since sizes within both limits still get the second message.
Status pictureTooLarge(int64_t width, int64_t height) {
  if (width > kMaxPictureSide || height > kMaxPictureSide) {
    return Status::Error(Status::Code::tooLarge,
                         substitute(translate("zu groß (%1 × %2 Pixel, höchstens %3 Pixel je Seite)"),
                                    {std::to_string(width), std::to_string(height), std::to_string(kMaxPictureSide)}));
  }
  return Status::Error(Status::Code::tooLarge,
                       substitute(translate("zu groß (%1 × %2 Pixel, höchstens %3 Pixel)"),
                                  {std::to_string(width), std::to_string(height),
                                   std::to_string(loadLimits().maxPixels)}));
}

Status pictureSidesBeyondLimit() {
  return Status::Error(Status::Code::tooLarge, substitute(translate("zu groß (höchstens %1 Pixel je Seite)"),
                                                          {std::to_string(kMaxPictureSide)}));
}

// The reason is inserted as it stands, so callers translate it first: "JPEG XL" with "Datei endet
// zu früh" gives "beschädigt (JPEG XL: Datei endet zu früh)".
Status pictureDamaged(const char* format, const std::string& reason) {
  return Status::Error(Status::Code::corrupt, substitute(translate("beschädigt (%1: %2)"), {format, reason}));
}

Status pictureDataTooShort(const char* format, int64_t width, int64_t height) {
  return Status::Error(Status::Code::corrupt,
                       substitute(translate("beschädigt (%1: zu wenig Bilddaten für %2 × %3 Pixel)"),
                                  {format, std::to_string(width), std::to_string(height)}));
}

Status pictureWithoutPixels(const char* format) {
  return Status::Error(Status::Code::corrupt, substitute(translate("beschädigt (%1: keine Bilddaten)"), {format}));
}

Status unknownPictureFormat() {
  return Status::Error(Status::Code::unknownFormat, translate("kein bekanntes Bildformat"));
}

// Expects the errno value saved from the failed call, before later calls overwrite it.
Status pictureFileUnreadable(int error) {
  if (error == EACCES || error == EPERM) {
    return Status::Error(Status::Code::permissionDenied, translate("keine Leseberechtigung"));
  }
  return Status::FromErrno(error, {});
}

Status pictureNotAFile() {
  return Status::Error(Status::Code::invalidArgument, translate("keine gewöhnliche Datei"));
}

}  // namespace textoril
