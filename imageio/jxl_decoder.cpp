#include "imageio/jxl_decoder.h"

#include <fcntl.h>
#include <jxl/decode.h>
#include <jxl/resizable_parallel_runner.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <utility>

#include "common/checked_size.h"
#include "common/translation.h"
#include "imageio/file_bytes.h"
#include "imageio/library_memory.h"
#include "imageio/load_failure.h"
#include "imageio/load_limits.h"
#include "imageio/shared_library.h"

namespace textoril {

namespace {

constexpr char kFormat[] = "JPEG XL";

// Working memory of the library per pixel: floating-point planes for the
// colour channels and alpha, and the frame being put together.
constexpr uint64_t kLibraryBytesPerPixel = 32;

// Each block carries its size in front, so freeing gives it back to the budget.
constexpr size_t kHeader = 16;

// Reserves before allocating: the atomic add claims the bytes first, so library threads allocating
// at the same time cannot together pass the limit. With a limit of 1000 and 900 in use, a request
// for 100 needs 116 with its header; 1016 is over, so the 116 are given back and the library gets
// null. The last test catches a sum that wraps around.
void* budgetAlloc(void* opaque, size_t size) {
  auto* budget = static_cast<JxlMemoryBudget*>(opaque);
  if (size > SIZE_MAX - kHeader) return nullptr;
  const size_t total = size + kHeader;
  const size_t before = budget->used.fetch_add(total);
  if (before + total > budget->limit.load() || before + total < before) {
    budget->used.fetch_sub(total);
    return nullptr;
  }
  auto* block = static_cast<unsigned char*>(std::malloc(total));
  if (block == nullptr) {
    budget->used.fetch_sub(total);
    return nullptr;
  }
  // The full size, header included, is stored so that budgetFree subtracts exactly what was added
  // here. The caller's address lies 16 bytes further on, which keeps malloc's alignment up to 16.
  std::memcpy(block, &total, sizeof total);
  return block + kHeader;
}

void budgetFree(void* opaque, void* address) {
  if (address == nullptr) return;
  auto* block = static_cast<unsigned char*>(address) - kHeader;
  size_t total = 0;
  std::memcpy(&total, block, sizeof total);
  static_cast<JxlMemoryBudget*>(opaque)->used.fetch_sub(total);
  std::free(block);
}

// Debian's libjxl writes its decoding failures to standard error itself, with
// no way to turn that off; the messages of every picture library stay quiet,
// so standard error goes to /dev/null while the library decodes. (A message
// another thread writes in that moment is lost with them.)
class QuietStandardError {
 public:
  // Flushing first sends text already buffered to the real standard error. The duplicate is
  // close-on-exec, so a program started meanwhile does not inherit it. If no duplicate can be made
  // nothing is redirected, since there would be no way back.
  QuietStandardError() {
    std::fflush(stderr);
    saved_ = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0);
    const int nowhere = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (saved_ >= 0 && nowhere >= 0) dup2(nowhere, STDERR_FILENO);
    if (nowhere >= 0) close(nowhere);
  }
  ~QuietStandardError() {
    if (saved_ < 0) return;
    // Flushed while the descriptor still points at /dev/null, so text buffered during decoding
    // does not appear after the switch back.
    std::fflush(stderr);
    dup2(saved_, STDERR_FILENO);
    close(saved_);
  }
  QuietStandardError(const QuietStandardError&) = delete;
  QuietStandardError& operator=(const QuietStandardError&) = delete;

 private:
  int saved_ = -1;
};

// The libraries' functions, found once; null when a library is not there.
struct JxlFunctions {
  decltype(&::JxlDecoderCreate) JxlDecoderCreate = nullptr;
  decltype(&::JxlDecoderFlushImage) JxlDecoderFlushImage = nullptr;
  decltype(&::JxlDecoderDestroy) JxlDecoderDestroy = nullptr;
  decltype(&::JxlDecoderGetBasicInfo) JxlDecoderGetBasicInfo = nullptr;
  decltype(&::JxlDecoderImageOutBufferSize) JxlDecoderImageOutBufferSize = nullptr;
  decltype(&::JxlDecoderProcessInput) JxlDecoderProcessInput = nullptr;
  decltype(&::JxlDecoderSetImageOutBuffer) JxlDecoderSetImageOutBuffer = nullptr;
  decltype(&::JxlDecoderSetInput) JxlDecoderSetInput = nullptr;
  decltype(&::JxlDecoderSetKeepOrientation) JxlDecoderSetKeepOrientation = nullptr;
  decltype(&::JxlDecoderSetParallelRunner) JxlDecoderSetParallelRunner = nullptr;
  decltype(&::JxlDecoderSubscribeEvents) JxlDecoderSubscribeEvents = nullptr;
  decltype(&::JxlSignatureCheck) JxlSignatureCheck = nullptr;
  decltype(&::JxlResizableParallelRunnerCreate) JxlResizableParallelRunnerCreate = nullptr;
  decltype(&::JxlResizableParallelRunnerDestroy) JxlResizableParallelRunnerDestroy = nullptr;
  decltype(&::JxlResizableParallelRunnerSetThreads) JxlResizableParallelRunnerSetThreads = nullptr;
  decltype(&::JxlResizableParallelRunnerSuggestThreads) JxlResizableParallelRunnerSuggestThreads = nullptr;
  decltype(&::JxlResizableParallelRunner) JxlResizableParallelRunner = nullptr;
};

const JxlFunctions* jxlFunctions() {
  static const std::optional<JxlFunctions> functions = []() -> std::optional<JxlFunctions> {
    static const SharedLibrary decoding{TEXTORIL_JXL_LIBRARY};
    static const SharedLibrary threads{TEXTORIL_JXL_THREADS_LIBRARY};
    JxlFunctions f;
    const bool found = decoding.find("JxlDecoderCreate", f.JxlDecoderCreate) &&
                       decoding.find("JxlDecoderFlushImage", f.JxlDecoderFlushImage) &&
                       decoding.find("JxlDecoderDestroy", f.JxlDecoderDestroy) &&
                       decoding.find("JxlDecoderGetBasicInfo", f.JxlDecoderGetBasicInfo) &&
                       decoding.find("JxlDecoderImageOutBufferSize", f.JxlDecoderImageOutBufferSize) &&
                       decoding.find("JxlDecoderProcessInput", f.JxlDecoderProcessInput) &&
                       decoding.find("JxlDecoderSetImageOutBuffer", f.JxlDecoderSetImageOutBuffer) &&
                       decoding.find("JxlDecoderSetInput", f.JxlDecoderSetInput) &&
                       decoding.find("JxlDecoderSetKeepOrientation", f.JxlDecoderSetKeepOrientation) &&
                       decoding.find("JxlDecoderSetParallelRunner", f.JxlDecoderSetParallelRunner) &&
                       decoding.find("JxlDecoderSubscribeEvents", f.JxlDecoderSubscribeEvents) &&
                       decoding.find("JxlSignatureCheck", f.JxlSignatureCheck) &&
                       threads.find("JxlResizableParallelRunnerCreate", f.JxlResizableParallelRunnerCreate) &&
                       threads.find("JxlResizableParallelRunnerDestroy", f.JxlResizableParallelRunnerDestroy) &&
                       threads.find("JxlResizableParallelRunnerSetThreads", f.JxlResizableParallelRunnerSetThreads) &&
                       threads.find("JxlResizableParallelRunnerSuggestThreads", f.JxlResizableParallelRunnerSuggestThreads) &&
                       threads.find("JxlResizableParallelRunner", f.JxlResizableParallelRunner);
    if (!found) return std::nullopt;
    return f;
  }();
  return functions ? &*functions : nullptr;
}

// How a run of the decoder ended.
enum class RunEnd { reached, outOfInput, failed };

// Runs the decoder until the event that is wanted, or until it fails or the
// data ends (the input is closed: no more comes).
RunEnd runUntil(JxlDecoderStruct* decoder, JxlDecoderStatus wanted, const JxlPixelFormat* format, uint8_t* out,
                size_t outBytes, bool* bufferSet = nullptr) {
  const JxlFunctions* jxl = jxlFunctions();  // loaded, since it made the decoder
  const QuietStandardError quiet;
  for (;;) {
    const JxlDecoderStatus status = jxl->JxlDecoderProcessInput(decoder);
    if (status == wanted) return RunEnd::reached;
    if (status == JXL_DEC_NEED_IMAGE_OUT_BUFFER && format != nullptr) {
      size_t needed = 0;
      if (jxl->JxlDecoderImageOutBufferSize(decoder, format, &needed) != JXL_DEC_SUCCESS || needed > outBytes ||
          jxl->JxlDecoderSetImageOutBuffer(decoder, format, out, outBytes) != JXL_DEC_SUCCESS) {
        return RunEnd::failed;
      }
      if (bufferSet != nullptr) *bufferSet = true;
      continue;
    }
    if (status == JXL_DEC_NEED_MORE_INPUT) return RunEnd::outOfInput;
    // Everything else (an error, success without the event) means the picture is not there.
    if (status == JXL_DEC_ERROR || status == JXL_DEC_SUCCESS) return RunEnd::failed;
  }
}

}  // namespace

JpegXlDecoder::~JpegXlDecoder() { release(); }

// May be called repeatedly and on a half-built decoder. The decoder goes before the runner it uses
// and before the copy it reads from, and its blocks return through budgetFree, so budget_ must
// still exist here.
void JpegXlDecoder::release() {
  if (decoder_ != nullptr || runner_ != nullptr) {
    const JxlFunctions* jxl = jxlFunctions();  // loaded, since it made them
    if (decoder_ != nullptr) jxl->JxlDecoderDestroy(decoder_);
    if (runner_ != nullptr) jxl->JxlResizableParallelRunnerDestroy(runner_);
  }
  decoder_ = nullptr;
  runner_ = nullptr;
  copy_.clear();
  copy_.shrink_to_fit();
  width_ = 0;
  height_ = 0;
  alpha_ = false;
  orientation_ = PictureOrientation::asStored;
}

ProbeAnswer JpegXlDecoder::probe(std::FILE* file, const std::string&) {
  release();
  uint8_t start[12];
  const size_t got = std::fread(start, 1, sizeof start, file);
  // The two ways a file can start, told apart before the library is loaded
  // for it: a bare codestream, or the container's signature box.
  static const uint8_t kCodestream[2] = {0xFF, 0x0A};
  static const uint8_t kContainer[12] = {0, 0, 0, 0x0C, 'J', 'X', 'L', ' ', 0x0D, 0x0A, 0x87, 0x0A};
  if (!(got >= sizeof kCodestream && std::memcmp(start, kCodestream, sizeof kCodestream) == 0) &&
      !(got >= sizeof kContainer && std::memcmp(start, kContainer, sizeof kContainer) == 0)) {
    return ProbeAnswer::notThisFormat;
  }
  const JxlFunctions* jxl = jxlFunctions();
  if (jxl == nullptr) return refuse(pictureDamaged(kFormat, translate("Bibliothek fehlt")));
  const JxlSignature signature = jxl->JxlSignatureCheck(start, got);
  if (signature != JXL_SIG_CODESTREAM && signature != JXL_SIG_CONTAINER) return ProbeAnswer::notThisFormat;
  std::rewind(file);
  if (!readRestOfFile(file, copy_)) {
    release();
    return refuse(Status::OutOfMemory());
  }
  budget_.used = 0;
  budget_.limit = loadLimits().maxLibraryMemory;
  const JxlMemoryManager memory{&budget_, budgetAlloc, budgetFree};
  decoder_ = jxl->JxlDecoderCreate(&memory);
  runner_ = jxl->JxlResizableParallelRunnerCreate(nullptr);
  if (decoder_ == nullptr || runner_ == nullptr ||
      jxl->JxlDecoderSetParallelRunner(decoder_, jxl->JxlResizableParallelRunner, runner_) != JXL_DEC_SUCCESS ||
      jxl->JxlDecoderSubscribeEvents(decoder_, JXL_DEC_BASIC_INFO | JXL_DEC_FULL_IMAGE) != JXL_DEC_SUCCESS ||
      jxl->JxlDecoderSetKeepOrientation(decoder_, JXL_TRUE) != JXL_DEC_SUCCESS ||
      jxl->JxlDecoderSetInput(decoder_, copy_.data(), copy_.size()) != JXL_DEC_SUCCESS) {
    release();
    return refuse(Status::OutOfMemory());
  }
  // The input is left open: where the data ends early the library then asks
  // for more instead of failing, and can hand over what it decoded so far.
  JxlBasicInfo info{};
  const RunEnd header = runUntil(decoder_, JXL_DEC_BASIC_INFO, nullptr, nullptr, 0);
  if (header != RunEnd::reached || jxl->JxlDecoderGetBasicInfo(decoder_, &info) != JXL_DEC_SUCCESS) {
    release();
    return refuse(pictureDamaged(kFormat, header == RunEnd::outOfInput ? translate("Datei endet zu früh") : translate("ungültiger Dateikopf")));
  }
  if (Status sides = checkPictureSize(kFormat, info.xsize, info.ysize); !sides) {
    release();
    return refuse(std::move(sides));
  }
  const size_t granted = libraryMemoryFor(info.xsize, info.ysize, kLibraryBytesPerPixel, copy_.size(),
                                          loadLimits().maxLibraryMemory);
  if (uint64_t{info.xsize} * info.ysize * kLibraryBytesPerPixel > granted) {
    release();
    return refuse(pictureDataTooShort(kFormat, info.xsize, info.ysize));
  }
  budget_.limit = granted;
  jxl->JxlResizableParallelRunnerSetThreads(runner_, jxl->JxlResizableParallelRunnerSuggestThreads(info.xsize, info.ysize));
  width_ = static_cast<int32_t>(info.xsize);
  height_ = static_cast<int32_t>(info.ysize);
  alpha_ = info.alpha_bits > 0;
  orientation_ = orientationFromTag(static_cast<int>(info.orientation));
  return alpha_ ? ProbeAnswer::picture32 : ProbeAnswer::picture24;
}

Status JpegXlDecoder::decode(uint8_t* topRow, size_t stride) {
  if (decoder_ == nullptr) return pictureWithoutPixels(kFormat);
  const JxlFunctions* jxl = jxlFunctions();
  const uint32_t channels = alpha_ ? 4 : 3;
  // Rows of 24-bit pictures are padded to 4 bytes, as the library's alignment does.
  const JxlPixelFormat format{channels, JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, alpha_ ? 0u : 4u};
  const size_t bytes = stride * static_cast<size_t>(height_);
  size_t rowBytes = 0;
  bool bufferSet = false;
  RunEnd end = RunEnd::failed;
  if (pictureStride(static_cast<size_t>(width_), alpha_ ? 32 : 24, rowBytes) && rowBytes == stride) {
    end = runUntil(decoder_, JXL_DEC_FULL_IMAGE, &format, topRow, bytes, &bufferSet);
  }
  // A file cut short: the library puts what it has decoded so far into the
  // picture where it can (a coarse or a partial picture), the rest stays black.
  bool shown = end == RunEnd::reached;
  if (end == RunEnd::outOfInput && bufferSet) {
    const QuietStandardError quiet;
    // Where it cannot, the groups it finished are there all the same; where
    // it has none, the picture holds nothing the file gave.
    jxl->JxlDecoderFlushImage(decoder_);
    shown = std::any_of(topRow, topRow + bytes, [](uint8_t byte) { return byte != 0; });
  }
  if (shown) {
    // Red first from the library; the picture wants blue first.
    for (int32_t y = 0; y < height_; ++y) {
      uint8_t* pixel = topRow + static_cast<size_t>(y) * stride;
      for (int32_t x = 0; x < width_; ++x, pixel += channels) std::swap(pixel[0], pixel[2]);
    }
  }
  release();
  if (shown) return Status::Ok();
  return end == RunEnd::outOfInput ? pictureDamaged(kFormat, translate("Datei endet vor den ersten Bildpunkten"))
                                   : pictureDamaged(kFormat, translate("Bilddaten fehlen oder sind fehlerhaft"));
}

}  // namespace textoril
