#include "imageio/file_bytes.h"

#include <sys/stat.h>

#include <new>

namespace textoril {

int64_t fileSize(std::FILE* file) {
  struct stat info {};
  if (fstat(fileno(file), &info) != 0 || !S_ISREG(info.st_mode)) return -1;
  return static_cast<int64_t>(info.st_size);
}

bool readRestOfFile(std::FILE* file, std::vector<uint8_t>& out) {
  out.clear();
  try {
    const int64_t size = fileSize(file);
    const long position = std::ftell(file);
    if (size >= 0 && position >= 0 && size >= position) {
      out.resize(static_cast<size_t>(size - position));
      const size_t got = out.empty() ? 0 : std::fread(out.data(), 1, out.size(), file);
      out.resize(got);
    }
    // Whatever follows (a file that grew, or no size known) is read in chunks.
    uint8_t chunk[65536];
    for (;;) {
      const size_t got = std::fread(chunk, 1, sizeof chunk, file);
      out.insert(out.end(), chunk, chunk + got);
      if (got < sizeof chunk) break;
    }
  } catch (const std::bad_alloc&) {
    out.clear();
    out.shrink_to_fit();
    return false;
  }
  return !std::ferror(file);
}

}  // namespace textoril
