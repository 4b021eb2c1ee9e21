// Feeds arbitrary bytes through the whole content-sniffing load path.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "imageio/picture.h"
#include "imageio/picture_loader.h"

namespace {

int gFile = -1;
std::string gPath;

}  // namespace

// The default load limits: a small input that takes more than the fuzzer's
// memory limit is a finding.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  gFile = memfd_create("picture", MFD_CLOEXEC);
  if (gFile < 0) return 1;
  gPath = "/proc/self/fd/" + std::to_string(gFile);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (gFile < 0 || ftruncate(gFile, 0) != 0) return 0;
  size_t done = 0;
  while (done < size) {
    const ssize_t wrote = pwrite(gFile, data + done, size - done, static_cast<off_t>(done));
    if (wrote <= 0) return 0;
    done += static_cast<size_t>(wrote);
  }
  textoril::Picture picture;
  textoril::loadPicture(gPath, picture);
  return 0;
}
