// Loading a 3000 x 2000 photo-like picture in WebP, GIF, HEIC, AVIF and JPEG
// XL through loadPicture, against each library's own decode of the same file
// into a buffer made (and touched) once; and a JPEG whose EXIF says to turn it
// a quarter, against the bare JPEG decode. The files are made once by Debian's
// encoders (cwebp, heif-enc, avifenc, cjxl) from a PNG, and by giflib. Each
// load reports `vs_bare`, its time over the bare decode's.
#include <benchmark/benchmark.h>
#include <gif_lib.h>
#include <jxl/decode.h>
#include <jxl/resizable_parallel_runner.h>
#include <libheif/heif.h>
#include <webp/decode.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "load_bench_common.h"

using textoril::bench::BM_Bare;
using textoril::bench::BM_Load;
using textoril::bench::Bytes;
using textoril::bench::preallocated;

namespace {

// Encodes one picture into a file per format, then registers a bare decode and a loadPicture run
// for each. The files are made together on the first benchFile call and live until the program
// exits, when BenchFolder removes the folder unless the environment named it. Each format is known
// by a string that must be the same in Files::path and in both registrations. The bare run is
// registered before its load run, because the load run divides by the time the bare run left
// behind.
constexpr uint32_t kWidth = 3000;
constexpr uint32_t kHeight = 2000;

// JPEG at quality 90 with an APP1 segment whose EXIF says orientation 6.
void writeTurnedJpeg(const std::string& path, const Bytes& rgb) {
  static const uint8_t kExif[] = {'E', 'x', 'i', 'f', 0, 0, 'I', 'I', 42, 0, 8, 0, 0, 0, 1, 0,
                                  0x12, 0x01, 3, 0, 1, 0, 0, 0, 6, 0, 0, 0, 0, 0, 0, 0};
  // sizeof gives the whole array's length, zero bytes included; strlen would stop at the first
  // zero.
  textoril::bench::writeJpeg(path, rgb, kWidth, kHeight, kExif, sizeof kExif);
}

// giflib's output callback: UserData is the stream pointer handed to EGifOpen, and giflib takes a
// returned count other than `length` as a write error.
int appendGif(GifFileType* gif, const GifByteType* data, int length) {
  static_cast<std::ofstream*>(gif->UserData)->write(reinterpret_cast<const char*>(data), length);
  return length;
}

// GIF with a 3-3-2 colour table (a photo in GIF is quantised anyway).
void writeGif(const std::string& path, const Bytes& rgb) {
  std::ofstream out(path, std::ios::binary);
  int error = 0;
  GifFileType* gif = EGifOpen(&out, appendGif, &error);
  GifColorType colours[256];
  for (int i = 0; i < 256; ++i) {
    // The index holds red in its top three bits, green in the next three and blue in the last two,
    // each stretched to 0..255. Index 204 has red 6, green 3 and blue 0, which gives the colour
    // (218, 109, 0).
    colours[i] = {static_cast<GifByteType>((i >> 5) * 255 / 7), static_cast<GifByteType>(((i >> 2) & 7) * 255 / 7),
                  static_cast<GifByteType>((i & 3) * 255 / 3)};
  }
  ColorMapObject* map = GifMakeMapObject(256, colours);
  EGifPutScreenDesc(gif, kWidth, kHeight, 8, 0, map);
  // With no colour table of its own, the image uses the screen's table set just above.
  EGifPutImageDesc(gif, 0, 0, kWidth, kHeight, false, nullptr);
  std::vector<GifPixelType> line(kWidth);
  for (uint32_t y = 0; y < kHeight; ++y) {
    for (uint32_t x = 0; x < kWidth; ++x) {
      const uint8_t* p = &rgb[(size_t{y} * kWidth + x) * 3];
      // Packs the top bits in the order the table above expects: (200, 100, 50) gives 6, 3 and 0,
      // so 192 + 12 + 0 = 204. No search for the nearest colour is needed.
      line[x] = static_cast<GifPixelType>((p[0] >> 5) << 5 | (p[1] >> 5) << 2 | p[2] >> 6);
    }
    EGifPutLine(gif, line.data(), kWidth);
  }
  GifFreeMapObject(map);
  // Closing writes the GIF's trailer through appendGif, so `out` must still be open here; it is
  // closed when the function returns.
  EGifCloseFile(gif, &error);
}

// Runs the command through the shell, so quotes and redirections work. A failed encoder ends the
// program at once, since a benchmark without its file would measure nothing useful.
void run(const std::string& command) {
  if (std::system(command.c_str()) != 0) {
    std::fprintf(stderr, "failed: %s\n", command.c_str());
    std::abort();
  }
}

struct Files {
  // Declared before path, so the folder exists when the constructor's body starts to write into
  // it.
  textoril::bench::BenchFolder folder;
  std::map<std::string, std::string> path;
  Files() {
    const Bytes rgb = textoril::bench::photo(kWidth, kHeight);
    const std::string png = folder.folder + "/photo.png";
    textoril::bench::writePng(png, rgb, kWidth, kHeight);
    // The keys are the format strings the benchmarks pass to benchFile; the names only decide what
    // the files are called.
    for (const auto& [format, name] : std::map<std::string, std::string>{
             {"webp", "photo.webp"}, {"webp-lossless", "photo-lossless.webp"}, {"heic", "photo.heic"},
             {"avif", "photo.avif"}, {"jxl", "photo.jxl"}, {"gif", "photo.gif"}, {"jpeg-turned", "turned.jpg"}}) {
      path[format] = folder.folder + "/" + name;
    }
    run("cwebp -quiet -q 85 '" + png + "' -o '" + path["webp"] + "'");
    run("cwebp -quiet -lossless '" + png + "' -o '" + path["webp-lossless"] + "'");
    run("heif-enc -q 60 '" + png + "' -o '" + path["heic"] + "' >/dev/null");
    run("avifenc -s 8 -j 2 '" + png + "' '" + path["avif"] + "' >/dev/null");
    run("cjxl '" + png + "' '" + path["jxl"] + "' -d 1 --quiet");
    writeGif(path["gif"], rgb);
    writeTurnedJpeg(path["jpeg-turned"], rgb);
  }
};

Files& files() {
  // Built on first use, so the slow encoders run only once a benchmark asks for a file, and before
  // that benchmark starts its clock.
  static Files instance;
  return instance;
}

Bytes readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void bareWebp(const std::string& path) {
  // Reading the file is part of the timed work, as loadPicture too starts from a path.
  const Bytes data = readAll(path);
  WebPDecodeRGBInto(data.data(), data.size(), preallocated().data(), preallocated().size(), kWidth * 3);
}

void bareGif(const std::string& path) {
  int error = 0;
  GifFileType* gif = DGifOpenFileName(path.c_str(), &error);
  // Decodes the whole file into memory that giflib allocates, as colour indices. The bare time
  // therefore holds no conversion to RGB and does not use the preallocated buffer.
  DGifSlurp(gif);
  benchmark::DoNotOptimize(gif->SavedImages);
  DGifCloseFile(gif, &error);
}

void bareHeif(const std::string& path) {
  heif_context* context = heif_context_alloc();
  heif_context_read_from_file(context, path.c_str(), nullptr);
  heif_image_handle* handle = nullptr;
  heif_context_get_primary_image_handle(context, &handle);
  heif_image* image = nullptr;
  // Asks for interleaved RGB, so the conversion from the coded colour space is timed too. The
  // pixels land in an image that libheif allocates; the same function serves HEIC and AVIF.
  heif_decode_image(handle, &image, heif_colorspace_RGB, heif_chroma_interleaved_RGB, nullptr);
  int stride = 0;
  benchmark::DoNotOptimize(heif_image_get_plane_readonly(image, heif_channel_interleaved, &stride));
  heif_image_release(image);
  heif_image_handle_release(handle);
  heif_context_free(context);
}

void bareJxl(const std::string& path) {
  const Bytes data = readAll(path);
  JxlDecoder* decoder = JxlDecoderCreate(nullptr);
  void* runner = JxlResizableParallelRunnerCreate(nullptr);
  // The decoder keeps using the runner it is given here, so the runner is destroyed after it.
  JxlDecoderSetParallelRunner(decoder, JxlResizableParallelRunner, runner);
  JxlDecoderSubscribeEvents(decoder, JXL_DEC_BASIC_INFO | JXL_DEC_FULL_IMAGE);
  JxlDecoderSetInput(decoder, data.data(), data.size());
  // Tells the decoder that no more bytes will follow the ones just set.
  JxlDecoderCloseInput(decoder);
  const JxlPixelFormat format{3, JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
  // The decoder stops at each event it needs an answer to: first the basic info, where the thread
  // count is chosen from the picture's size, then the request for an output buffer. The next stop,
  // normally the finished image, leaves the loop.
  for (;;) {
    const JxlDecoderStatus status = JxlDecoderProcessInput(decoder);
    if (status == JXL_DEC_BASIC_INFO) {
      JxlBasicInfo info{};
      JxlDecoderGetBasicInfo(decoder, &info);
      JxlResizableParallelRunnerSetThreads(runner, JxlResizableParallelRunnerSuggestThreads(info.xsize, info.ysize));
    } else if (status == JXL_DEC_NEED_IMAGE_OUT_BUFFER) {
      // Three bytes a pixel make 18,000,000 bytes, which fit in the 24,000,000 of the preallocated
      // buffer.
      JxlDecoderSetImageOutBuffer(decoder, &format, preallocated().data(), size_t{kWidth} * kHeight * 3);
    } else {
      break;  // the full image, or an error
    }
  }
  JxlDecoderDestroy(decoder);
  JxlResizableParallelRunnerDestroy(runner);
}

void bareJpeg(const std::string& path) {
  const Bytes copy = readAll(path);
  textoril::bench::decodeJpegInto(copy.data(), copy.size(), preallocated().data());
}

}  // namespace

// The bare decoders: each library's own decode, default output, into a buffer made once.
Bytes& textoril::bench::preallocated() {
  // Four bytes a pixel leave room for RGB and RGBA output. Filling with 1 writes to every page, so
  // the first decode does not pay for page faults.
  static Bytes buffer(size_t{kWidth} * kHeight * 4, 1);
  return buffer;
}

// The reference points into the static map, whose entries do not move, so callers may hold it for
// the whole run.
const std::string& textoril::bench::benchFile(const std::string& format) { return files().path[format]; }

// The format string is made from the benchmark's name, so this works only for formats whose key is
// a valid identifier. The keys with a hyphen are registered by hand below, in the same order: bare
// first, then load.
#define TEXTORIL_PAIR(name, bare)                                                                         \
  BENCHMARK_CAPTURE(BM_Bare, name, std::string(#name), bare)->Unit(benchmark::kMillisecond)->MinTime(2); \
  BENCHMARK_CAPTURE(BM_Load, name, std::string(#name))->Unit(benchmark::kMillisecond)->MinTime(2)

TEXTORIL_PAIR(webp, bareWebp);
BENCHMARK_CAPTURE(BM_Bare, webp_lossless, std::string("webp-lossless"), bareWebp)
    ->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK_CAPTURE(BM_Load, webp_lossless, std::string("webp-lossless"))->Unit(benchmark::kMillisecond)->MinTime(2);
TEXTORIL_PAIR(gif, bareGif);
TEXTORIL_PAIR(heic, bareHeif);
TEXTORIL_PAIR(avif, bareHeif);
TEXTORIL_PAIR(jxl, bareJxl);
BENCHMARK_CAPTURE(BM_Bare, jpeg_turned, std::string("jpeg-turned"), bareJpeg)
    ->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK_CAPTURE(BM_Load, jpeg_turned, std::string("jpeg-turned"))->Unit(benchmark::kMillisecond)->MinTime(2);

BENCHMARK_MAIN();
