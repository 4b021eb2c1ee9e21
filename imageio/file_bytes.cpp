/*
 * Gets file contents into memory, either at a given offset or from the stream's position to its
 * end. The size of a regular file only serves to reserve room in one step; the end is found by
 * reading.
 */
#include "imageio/file_bytes.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <new>

namespace textoril {

size_t readAt(int fd, void* buffer, size_t count, uint64_t offset) {
  auto* bytes = static_cast<unsigned char*>(buffer);
  size_t done = 0;
  while (done < count) {
    const ssize_t got = pread(fd, bytes + done, count - done, static_cast<off_t>(offset + done));
    // Nothing was read, so the same range is asked for again.
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    done += static_cast<size_t>(got);
  }
  return done;
}

int64_t fileSize(std::FILE* file) {
  struct stat info {};
  // Pipes and devices have no meaningful size; -1 sends readRestOfFile straight to its chunks.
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
      // Drops the zero-filled tail if the file gave less than its size promised.
      out.resize(got);
    }
    // Whatever follows (a file that grew, or no size known) is read in chunks.
    uint8_t chunk[65536];
    for (;;) {
      const size_t got = std::fread(chunk, 1, sizeof chunk, file);
      out.insert(out.end(), chunk, chunk + got);
      // A short chunk means the end or an error; ferror below tells which.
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
