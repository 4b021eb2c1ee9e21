// Loading a 3000 x 2000 photo-like picture in WebP, GIF, HEIC, AVIF and JPEG
// XL through loadPicture, against each library's own decode of the same file
// into a buffer made (and touched) once; and a JPEG whose EXIF says to turn it
// a quarter, against the bare JPEG decode. The files are made once by Debian's
// encoders (cwebp, heif-enc, avifenc, cjxl) from a PNG, and by giflib. Each
// load reports `vs_bare`, its time over the bare decode's.
#include <benchmark/benchmark.h>
#include <gif_lib.h>
#include <jpeglib.h>
#include <jxl/decode.h>
#include <jxl/resizable_parallel_runner.h>
#include <libheif/heif.h>
#include <png.h>
#include <unistd.h>
#include <webp/decode.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "imageio/picture.h"
#include "imageio/picture_loader.h"

namespace {

constexpr uint32_t kWidth = 3000;
constexpr uint32_t kHeight = 2000;

using Bytes = std::vector<uint8_t>;

// Smooth gradients with a little noise, as a photo has.
Bytes photo() {
  Bytes rgb(size_t{kWidth} * kHeight * 3);
  std::mt19937 random(1);
  std::uniform_int_distribution<int> noise(-6, 6);
  for (uint32_t y = 0; y < kHeight; ++y) {
    for (uint32_t x = 0; x < kWidth; ++x) {
      uint8_t* p = &rgb[(size_t{y} * kWidth + x) * 3];
      const int base[3] = {static_cast<int>(x * 200 / kWidth) + 20, static_cast<int>(y * 180 / kHeight) + 30,
                           static_cast<int>((x + y) * 120 / (kWidth + kHeight)) + 60};
      for (int c = 0; c < 3; ++c) p[c] = static_cast<uint8_t>(std::clamp(base[c] + noise(random), 0, 255));
    }
  }
  return rgb;
}

void writePng(const std::string& path, const Bytes& rgb) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_init_io(png, file);
  png_set_IHDR(png, info, kWidth, kHeight, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (uint32_t y = 0; y < kHeight; ++y) png_write_row(png, &rgb[size_t{y} * kWidth * 3]);
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  std::fclose(file);
}

// JPEG at quality 90 with an APP1 segment whose EXIF says orientation 6.
void writeTurnedJpeg(const std::string& path, const Bytes& rgb) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  jpeg_compress_struct cinfo{};
  jpeg_error_mgr error{};
  cinfo.err = jpeg_std_error(&error);
  jpeg_create_compress(&cinfo);
  jpeg_stdio_dest(&cinfo, file);
  cinfo.image_width = kWidth;
  cinfo.image_height = kHeight;
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_RGB;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, 90, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  static const uint8_t kExif[] = {'E', 'x', 'i', 'f', 0, 0, 'I', 'I', 42, 0, 8, 0, 0, 0, 1, 0,
                                  0x12, 0x01, 3, 0, 1, 0, 0, 0, 6, 0, 0, 0, 0, 0, 0, 0};
  jpeg_write_marker(&cinfo, JPEG_APP0 + 1, kExif, sizeof kExif);
  while (cinfo.next_scanline < kHeight) {
    JSAMPROW row = const_cast<JSAMPROW>(&rgb[size_t{cinfo.next_scanline} * kWidth * 3]);
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  std::fclose(file);
}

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
    colours[i] = {static_cast<GifByteType>((i >> 5) * 255 / 7), static_cast<GifByteType>(((i >> 2) & 7) * 255 / 7),
                  static_cast<GifByteType>((i & 3) * 255 / 3)};
  }
  ColorMapObject* map = GifMakeMapObject(256, colours);
  EGifPutScreenDesc(gif, kWidth, kHeight, 8, 0, map);
  EGifPutImageDesc(gif, 0, 0, kWidth, kHeight, false, nullptr);
  std::vector<GifPixelType> line(kWidth);
  for (uint32_t y = 0; y < kHeight; ++y) {
    for (uint32_t x = 0; x < kWidth; ++x) {
      const uint8_t* p = &rgb[(size_t{y} * kWidth + x) * 3];
      line[x] = static_cast<GifPixelType>((p[0] >> 5) << 5 | (p[1] >> 5) << 2 | p[2] >> 6);
    }
    EGifPutLine(gif, line.data(), kWidth);
  }
  GifFreeMapObject(map);
  EGifCloseFile(gif, &error);
}

void run(const std::string& command) {
  if (std::system(command.c_str()) != 0) {
    std::fprintf(stderr, "failed: %s\n", command.c_str());
    std::abort();
  }
}

// The files go to a fresh temporary folder, removed at the end, or to the
// folder named by TEXTORIL_BENCH_DIR, kept there.
struct Files {
  std::string folder;
  bool keep = false;
  std::map<std::string, std::string> path;
  Files() {
    if (const char* dir = std::getenv("TEXTORIL_BENCH_DIR")) {
      folder = dir;
      keep = true;
      std::filesystem::create_directories(folder);
    } else {
      std::string pattern = (std::filesystem::temp_directory_path() / "textoril-bench-XXXXXX").string();
      folder = mkdtemp(pattern.data());
    }
    const Bytes rgb = photo();
    const std::string png = folder + "/photo.png";
    writePng(png, rgb);
    for (const auto& [format, name] : std::map<std::string, std::string>{
             {"webp", "photo.webp"}, {"webp-lossless", "photo-lossless.webp"}, {"heic", "photo.heic"},
             {"avif", "photo.avif"}, {"jxl", "photo.jxl"}, {"gif", "photo.gif"}, {"jpeg-turned", "turned.jpg"}}) {
      path[format] = folder + "/" + name;
    }
    run("cwebp -quiet -q 85 '" + png + "' -o '" + path["webp"] + "'");
    run("cwebp -quiet -lossless '" + png + "' -o '" + path["webp-lossless"] + "'");
    run("heif-enc -q 60 '" + png + "' -o '" + path["heic"] + "' >/dev/null");
    run("avifenc -s 8 -j 2 '" + png + "' '" + path["avif"] + "' >/dev/null");
    run("cjxl '" + png + "' '" + path["jxl"] + "' -d 1 --quiet");
    writeGif(path["gif"], rgb);
    writeTurnedJpeg(path["jpeg-turned"], rgb);
  }
  ~Files() {
    if (!keep) std::filesystem::remove_all(folder);
  }
};

Files& files() {
  static Files instance;
  return instance;
}

std::map<std::string, double> gBareSeconds;

// The bare decoders: each library's own decode, default output, into a buffer made once.
Bytes& preallocated() {
  static Bytes buffer(size_t{kWidth} * kHeight * 4, 1);
  return buffer;
}

Bytes readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void bareWebp(const std::string& path) {
  const Bytes data = readAll(path);
  WebPDecodeRGBInto(data.data(), data.size(), preallocated().data(), preallocated().size(), kWidth * 3);
}

void bareGif(const std::string& path) {
  int error = 0;
  GifFileType* gif = DGifOpenFileName(path.c_str(), &error);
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
  JxlDecoderSetParallelRunner(decoder, JxlResizableParallelRunner, runner);
  JxlDecoderSubscribeEvents(decoder, JXL_DEC_BASIC_INFO | JXL_DEC_FULL_IMAGE);
  JxlDecoderSetInput(decoder, data.data(), data.size());
  JxlDecoderCloseInput(decoder);
  const JxlPixelFormat format{3, JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
  for (;;) {
    const JxlDecoderStatus status = JxlDecoderProcessInput(decoder);
    if (status == JXL_DEC_BASIC_INFO) {
      JxlBasicInfo info{};
      JxlDecoderGetBasicInfo(decoder, &info);
      JxlResizableParallelRunnerSetThreads(runner, JxlResizableParallelRunnerSuggestThreads(info.xsize, info.ysize));
    } else if (status == JXL_DEC_NEED_IMAGE_OUT_BUFFER) {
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
  jpeg_decompress_struct cinfo{};
  jpeg_error_mgr error{};
  cinfo.err = jpeg_std_error(&error);
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, copy.data(), copy.size());
  jpeg_read_header(&cinfo, TRUE);
  jpeg_start_decompress(&cinfo);
  uint8_t* out = preallocated().data();
  const size_t stride = size_t{cinfo.output_width} * cinfo.output_components;
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW rows[16];
    const JDIMENSION count = std::min<JDIMENSION>(16, cinfo.output_height - cinfo.output_scanline);
    for (JDIMENSION i = 0; i < count; ++i) rows[i] = out + (cinfo.output_scanline + i) * stride;
    jpeg_read_scanlines(&cinfo, rows, count);
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
}

void BM_Bare(benchmark::State& state, const std::string& format, void (*decode)(const std::string&)) {
  const std::string& path = files().path[format];
  preallocated();
  double seconds = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    decode(path);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    benchmark::DoNotOptimize(preallocated().data());
  }
  gBareSeconds[format] = seconds / static_cast<double>(state.iterations());
}

void BM_Load(benchmark::State& state, const std::string& format) {
  const std::string& path = files().path[format];
  textoril::Picture slot;
  double seconds = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    if (!textoril::loadPicture(path, slot)) state.SkipWithError("load failed");
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    benchmark::DoNotOptimize(slot.data());  // the next load releases it, timed as part of loading
  }
  const double load = seconds / static_cast<double>(state.iterations());
  if (gBareSeconds.count(format) != 0) state.counters["vs_bare"] = load / gBareSeconds[format];
}

}  // namespace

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
