// Icon and cursor files, read as pictures: the largest image of the file,
// embedded PNG images through the PNG decoder, bitmap images through the
// program's own bitmap decoder, as 32-bit pictures.
#pragma once

#include <cstdio>

#include "imageio/picture.h"
#include "imageio/picture_decoder.h"

namespace textoril {

// True when the directory of the open `file` is a valid icon or cursor
// directory: reserved word 0, type 1 or 2, at least one entry, and every
// entry's data inside the file and starting as an embedded bitmap or PNG. A
// true-colour TGA file may begin like a cursor; this keeps it from being taken.
bool looksLikeIconFile(std::FILE* file);

// Reads the largest image of an icon file into `slot`. False, with `slot`
// empty, when the file is not an icon file or its image cannot be read.
bool readIconPicture(std::FILE* file, Picture& slot);

// The icon reader in the loader's table: reads the file whole during the probe;
// a file it cannot read is left to the readers after it.
class IconDecoder final : public WholePictureDecoder {
 public:
  ProbeAnswer probe(std::FILE* file, const std::string& path) override;
};

}  // namespace textoril
