// Why a picture cannot be loaded: each kind of cause worded in one place, so
// every reader says it alike and the front ends only put their sentence in
// front of it.
#pragma once

#include <cstdint>
#include <string>

#include "common/status.h"

namespace textoril {

// The declared sides exceed the sides or pixels the load limits take.
Status pictureTooLarge(int64_t width, int64_t height);

// The same where a library refused the sides without telling them.
Status pictureSidesBeyondLimit();

// The file is of `format` but damaged; `reason` says how, in words of its own.
Status pictureDamaged(const char* format, const std::string& reason);

// The file declares a picture larger than its data could fill.
Status pictureDataTooShort(const char* format, int64_t width, int64_t height);

// The file declares a picture but holds none of its pixels.
Status pictureWithoutPixels(const char* format);

// No reader recognises the file.
Status unknownPictureFormat();

// The file cannot be opened or read: `error` is the errno.
Status pictureFileUnreadable(int error);

// The path names something other than a file (a folder, a device, a pipe).
Status pictureNotAFile();

}  // namespace textoril
