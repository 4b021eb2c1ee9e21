// Loading a picture file by its content into a picture slot.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "common/status.h"
#include "imageio/load_limits.h"
#include "imageio/load_progress.h"
#include "imageio/picture.h"

namespace textoril {

// Empties `slot`, then reads the file at `path` (the file system's bytes) into it,
// recognising the format by content: bitmap ("BM"), icon, PNG, JPEG, WebP, GIF,
// HEIF/AVIF, JPEG XL, TGA, TIFF, in that order. A picture whose file gives an
// orientation (EXIF, TIFF's tag, the format's own) is turned to it. Returns
// OK when `slot` holds the new picture (a file cut short: what it holds, the
// rest black), else the cause (the file cannot be read, no reader knows it,
// too large, damaged or without any pixels, no memory), `slot` left empty.
// Not thread-safe: the decoders keep their working state program-wide, so
// loads must not overlap; which thread loads does not matter.
// With `progress`, another thread may read the rows as they are finished: it
// gets row counts as PNG, JPEG and GIF files are decoded top-down (other
// formats, and pictures that are turned, report nothing until the end),
// then the height on success or LoadProgress::kFailed on failure. A streamed
// picture keeps only a ring of its rows when `progress` asks for one
// (LoadProgress::setRingRows); the loader then starts held at the ring's
// room, and the reader lets it on as it gives rows up.
Status loadPicture(const std::string& path, Picture& slot, LoadProgress* progress = nullptr);

}  // namespace textoril
