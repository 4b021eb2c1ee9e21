// Feeds arbitrary bytes through the whole content-sniffing load path.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "imageio/picture.h"
#include "tests/imageio/fuzz/memory_file.h"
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
  if (!refillMemoryFile(gFile, data, size)) return 0;
  textoril::Picture picture;
  textoril::loadPicture(gPath, picture);
  return 0;
}
