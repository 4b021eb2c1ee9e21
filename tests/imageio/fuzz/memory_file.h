// The fuzz targets' input as a file: one memory file made at start-up and
// filled anew with each input, so the readers see a real descriptor.
#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>

// FILE holds exactly the SIZE bytes at DATA; false when it could not be written.
inline bool refillMemoryFile(int file, const uint8_t* data, size_t size) {
  if (file < 0 || ftruncate(file, 0) != 0) return false;
  size_t done = 0;
  while (done < size) {
    const ssize_t wrote = pwrite(file, data + done, size - done, static_cast<off_t>(done));
    if (wrote <= 0) return false;
    done += static_cast<size_t>(wrote);
  }
  return true;
}
