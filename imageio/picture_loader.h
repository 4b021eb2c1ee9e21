// Loading a picture file by its content into a picture slot.
#pragma once

#include <string>

#include "imageio/picture.h"

namespace textoril {

// Fills the decoder list (PNG, JPEG, TGA, TIFF) once; later calls change nothing.
void registerPictureDecoders();

// Empties `slot`, then reads the file at `path` (the file system's bytes) into it,
// recognising the format by content. Returns true when `slot` holds the new
// picture, false when it is left empty.
bool loadPicture(const std::string& path, Picture& slot);

}  // namespace textoril
