// Bitmap files and icon bitmap images read through Qt's image readers, as the
// program read them before it had a decoder of its own: the reference its
// decoder is held to where Qt is at hand.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "imageio/picture.h"

namespace textoril {

// The whole bitmap file through Qt's bitmap reader (52- and 56-byte info
// headers widened to the 108-byte one it takes), copied into `slot` with the
// depth the loader gives it. False, `slot` empty, where Qt refuses the file.
// REQUIRES: a QGuiApplication (or QCoreApplication) exists.
bool readBmpThroughQt(std::FILE* file, Picture& slot);

// The bitmap image of one icon directory entry (`entry` is the entry's
// offset in `file`, the image's bytes at `offset`) through Qt's icon reader,
// as a 32-bit picture.
bool readIconBitmapThroughQt(const std::vector<uint8_t>& file, size_t entry, size_t offset, size_t bytes,
                             Picture& slot);

}  // namespace textoril
