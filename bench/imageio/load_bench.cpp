// Loading a 6000 x 4000 photo-like picture through loadPicture, against the
// bare library decoding the same file into a buffer made (and touched) once.
// The files are written once into a temporary folder: JPEG (quality 90, 4:2:0),
// PNG (RGB, default compression), TIFF (RGB, LZW with horizontal differencing).
// Each load reports `vs_bare`, its time over the bare decode's.
#include <benchmark/benchmark.h>
#include <jpeglib.h>
#include <png.h>
#include <tiffio.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "imageio/picture.h"
#include "imageio/picture_loader.h"

namespace {

constexpr uint32_t kWidth = 6000;
constexpr uint32_t kHeight = 4000;

// Smooth gradients with a little noise, as a photo has.
std::vector<uint8_t> photo() {
  std::vector<uint8_t> rgb(size_t{kWidth} * kHeight * 3);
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

void writeJpeg(const std::string& path, const std::vector<uint8_t>& rgb) {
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
  while (cinfo.next_scanline < kHeight) {
    JSAMPROW row = const_cast<JSAMPROW>(&rgb[size_t{cinfo.next_scanline} * kWidth * 3]);
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  std::fclose(file);
}

void writePng(const std::string& path, const std::vector<uint8_t>& rgb) {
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

void writeTiff(const std::string& path, const std::vector<uint8_t>& rgb) {
  TIFF* tif = TIFFOpen(path.c_str(), "w");
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, kWidth);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, kHeight);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
  TIFFSetField(tif, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 16);
  for (uint32_t y = 0; y < kHeight; ++y) TIFFWriteScanline(tif, const_cast<uint8_t*>(&rgb[size_t{y} * kWidth * 3]), y, 0);
  TIFFClose(tif);
}

// The files go to a fresh temporary folder, removed at the end, or to the
// folder named by TEXTORIL_BENCH_DIR, kept there (to time other decoders on them).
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
    const std::vector<uint8_t> rgb = photo();
    path["jpeg"] = folder + "/photo.jpg";
    path["png"] = folder + "/photo.png";
    path["tiff"] = folder + "/photo.tif";
    writeJpeg(path["jpeg"], rgb);
    writePng(path["png"], rgb);
    writeTiff(path["tiff"], rgb);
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

// The bare decoders: the library's own default output into a buffer made once.
std::vector<uint8_t>& preallocated() {
  static std::vector<uint8_t> buffer(size_t{kWidth} * kHeight * 4, 1);
  return buffer;
}

void bareJpeg(const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  std::vector<uint8_t> copy(std::filesystem::file_size(path));
  if (std::fread(copy.data(), 1, copy.size(), file) != copy.size()) std::abort();
  std::fclose(file);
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

void barePng(const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_init_io(png, file);
  png_read_info(png, info);
  const png_uint_32 height = png_get_image_height(png, info);
  const size_t stride = png_get_rowbytes(png, info);
  uint8_t* out = preallocated().data();
  for (png_uint_32 y = 0; y < height; ++y) png_read_row(png, out + y * stride, nullptr);
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  std::fclose(file);
}

void bareTiff(const std::string& path) {
  TIFF* tif = TIFFOpen(path.c_str(), "r");
  TIFFReadRGBAImage(tif, kWidth, kHeight, reinterpret_cast<uint32_t*>(preallocated().data()), 0);
  TIFFClose(tif);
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

BENCHMARK_CAPTURE(BM_Bare, jpeg, std::string("jpeg"), bareJpeg)->Unit(benchmark::kMillisecond)->MinTime(3);
BENCHMARK_CAPTURE(BM_Load, jpeg, std::string("jpeg"))->Unit(benchmark::kMillisecond)->MinTime(3);
BENCHMARK_CAPTURE(BM_Bare, png, std::string("png"), barePng)->Unit(benchmark::kMillisecond)->MinTime(3);
BENCHMARK_CAPTURE(BM_Load, png, std::string("png"))->Unit(benchmark::kMillisecond)->MinTime(3);
BENCHMARK_CAPTURE(BM_Bare, tiff, std::string("tiff"), bareTiff)->Unit(benchmark::kMillisecond)->MinTime(3);
BENCHMARK_CAPTURE(BM_Load, tiff, std::string("tiff"))->Unit(benchmark::kMillisecond)->MinTime(3);

BENCHMARK_MAIN();
