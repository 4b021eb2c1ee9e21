/*
 * Spools a stream into a nameless file and offers it under a path. `read` moves the data over in
 * chunks of up to 1 MiB through writeAllBytes, then hands the descriptor to a StreamCopy, whose
 * destructor closes it. Until then each early return must close it; the caller's `fd` stays open.
 */
#include "imageio/stream_copy.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace textoril {

namespace {

std::string temporaryFolder() {
  const char* folder = std::getenv("TMPDIR");
  return folder != nullptr && *folder != '\0' ? folder : "/tmp";
}

// An open, nameless file of our own; -1 with errno set when none can be made.
int makePrivateFile() {
  const std::string folder = temporaryFolder();
  const int fd = open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd >= 0) return fd;
  // Not every file system makes unnamed files: a named one, gone at once.
  std::string name = folder + "/textoril-XXXXXX";
  // mkostemp replaces the X's inside `name` itself, so the unlink below finds the file just made.
  const int named = mkostemp(name.data(), O_CLOEXEC);
  if (named < 0) return -1;
  unlink(name.c_str());
  return named;
}

bool writeAllBytes(int fd, const char* data, size_t count) {
  while (count > 0) {
    // A write may take only part: if 600 of 1000 bytes go out, the next round offers the other
    // 400.
    const ssize_t written = write(fd, data, count);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    data += written;
    count -= static_cast<size_t>(written);
  }
  return true;
}

}  // namespace

// Opening this path starts at byte 0, although writing left fd_ at the end.
StreamCopy::StreamCopy(int fd, uint64_t size)
    : fd_(fd), size_(size), path_("/proc/self/fd/" + std::to_string(fd)) {}

StreamCopy::~StreamCopy() { close(fd_); }

std::unique_ptr<StreamCopy> StreamCopy::read(int fd, std::string& error, const std::function<bool()>& stop,
                                             uint64_t maxBytes) {
  const int file = makePrivateFile();
  if (file < 0) {
    error = std::strerror(errno);
    return nullptr;
  }
  std::vector<char> buffer(size_t{1} << 20);
  uint64_t total = 0;
  for (;;) {
    const ssize_t got = ::read(fd, buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) {
      if (stop && stop()) {
        error.clear();
        close(file);
        return nullptr;
      }
      continue;
    }
    if (got < 0 || (got > 0 && !writeAllBytes(file, buffer.data(), static_cast<size_t>(got)))) {
      error = std::strerror(errno);
      close(file);
      return nullptr;
    }
    if (got == 0) break;
    total += static_cast<uint64_t>(got);
    // Exactly `maxBytes` still passes; the chunk that crosses the limit is already written when
    // the copy is dropped.
    if (total > maxBytes) {
      error = "mehr als " + std::to_string(maxBytes) + " Bytes";
      close(file);
      return nullptr;
    }
  }
  return std::unique_ptr<StreamCopy>(new StreamCopy(file, total));
}

}  // namespace textoril
