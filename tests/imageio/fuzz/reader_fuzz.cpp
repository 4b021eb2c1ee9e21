// Feeds arbitrary bytes to one reader of the loader's table (the one named by
// TEXTORIL_FUZZ_READER, from TEXTORIL_FUZZ_READER_HEADER): its probe, then
// its decode into a picture of the sides it declares, as the loader does.
// Built with the default load limits, so that under the fuzzer's memory limit
// a small file that takes a lot of memory counts as a finding.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include TEXTORIL_FUZZ_READER_HEADER
#include "imageio/load_limits.h"
#include "imageio/picture.h"
#include "tests/imageio/fuzz/memory_file.h"

namespace {

int gFile = -1;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  gFile = memfd_create("picture", MFD_CLOEXEC);
  return gFile < 0 ? 1 : 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!refillMemoryFile(gFile, data, size)) return 0;
  const int fd = dup(gFile);
  std::FILE* file = fd >= 0 ? fdopen(fd, "rb") : nullptr;
  if (file == nullptr) {
    if (fd >= 0) close(fd);
    return 0;
  }
  static textoril::TEXTORIL_FUZZ_READER reader;
  const textoril::ProbeAnswer kind = reader.probe(file, "/proc/self/fd/picture");
  textoril::Picture picture;
  if (kind == textoril::ProbeAnswer::picture24 || kind == textoril::ProbeAnswer::picture32) {
    if (!reader.takePicture(picture)) {
      if (textoril::pictureSizeAllowed(reader.pictureWidth(), reader.pictureHeight()) &&
          picture.allocate(reader.pictureWidth(), reader.pictureHeight(),
                           kind == textoril::ProbeAnswer::picture32 ? 32 : 24)) {
        reader.decode(picture.data(), picture.stride());
      } else {
        reader.release();
      }
    }
  }
  std::fclose(file);
  return 0;
}
