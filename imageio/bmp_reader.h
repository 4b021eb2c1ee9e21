// Bitmap files (beginning "BM") through the program's own bitmap decoder:
// palette pictures become 32-bit true colour with their palette colours,
// 16- and 24-bit files 24-bit pictures, 32-bit files 32-bit pictures.
#pragma once

#include <cstdio>

#include "imageio/picture.h"
#include "imageio/picture_decoder.h"

namespace textoril {

// Reads the open `file` into `slot`. An error, with `slot` empty, when the
// decoder refuses the file or a side is beyond what a picture may have.
Status readBmpPicture(std::FILE* file, Picture& slot);

// The bitmap reader in the loader's table: takes every file that begins "BM"
// (one it cannot read is unreadable: no other reader gets it) and reads it
// whole during the probe.
class BmpDecoder final : public WholePictureDecoder {
 public:
  ProbeAnswer probe(std::FILE* file, const std::string& path) override;
};

}  // namespace textoril
