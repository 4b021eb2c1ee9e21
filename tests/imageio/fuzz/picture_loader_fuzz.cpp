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

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Small enough that no input can reach the fuzzer's memory limit.
  textoril::LoadLimits limits;
  limits.maxPixels = uint64_t{4096} * 4096;
  limits.maxLibraryMemory = size_t{256} << 20;
  textoril::setLoadLimits(limits);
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
