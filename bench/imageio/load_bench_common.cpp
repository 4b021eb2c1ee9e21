/*
 * Makes a synthetic picture and writes it as PNG or JPEG, then times two ways of decoding one
 * file: a library's bare decode and loadPicture. BM_Bare stores its mean seconds per format in a
 * map, and BM_Load divides its own mean by that entry, so the ratio appears only when the bare run
 * of the same format came earlier in the same process. The file paths and the output buffer come
 * from benchFile and preallocated, which the linking program defines.
 */
#include "load_bench_common.h"

#include <jpeglib.h>
#include <png.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>

#include "imageio/picture.h"
#include "imageio/picture_loader.h"

namespace textoril::bench {

namespace {

// Mean seconds per iteration of the bare decode, under the format string; both loops must pass the
// same string to meet here.
std::map<std::string, double> gBareSeconds;

}  // namespace

Bytes photo(uint32_t width, uint32_t height) {
  Bytes rgb(size_t{width} * height * 3);
  // The fixed seed repeats the same noise on every run with a given standard library, so timings
  // compare like with like.
  std::mt19937 random(1);
  std::uniform_int_distribution<int> noise(-6, 6);
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      uint8_t* p = &rgb[(size_t{y} * width + x) * 3];
      // At 3000 x 2000 red runs from 20 to 219 across, green from 30 to 209 down and blue from 60
      // to 179 along the diagonal. The noise of 6 either way keeps these inside 0 to 255.
      const int base[3] = {static_cast<int>(x * 200 / width) + 20, static_cast<int>(y * 180 / height) + 30,
                           static_cast<int>((x + y) * 120 / (width + height)) + 60};
      for (int c = 0; c < 3; ++c) p[c] = static_cast<uint8_t>(std::clamp(base[c] + noise(random), 0, 255));
    }
  }
  return rgb;
}

void writePng(const std::string& path, const Bytes& rgb, uint32_t width, uint32_t height) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_init_io(png, file);
  png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (uint32_t y = 0; y < height; ++y) png_write_row(png, &rgb[size_t{y} * width * 3]);
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  std::fclose(file);
}

void writeJpeg(const std::string& path, const Bytes& rgb, uint32_t width, uint32_t height, const uint8_t* app1,
               size_t app1Size) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  jpeg_compress_struct cinfo{};
  jpeg_error_mgr error{};
  // The standard handler prints the message and exits the process on a fatal error. It is set
  // before jpeg_create_compress because that call can already raise one.
  cinfo.err = jpeg_std_error(&error);
  jpeg_create_compress(&cinfo);
  jpeg_stdio_dest(&cinfo, file);
  cinfo.image_width = width;
  cinfo.image_height = height;
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_RGB;
  // The defaults depend on in_color_space, so they come after it, and the quality comes after them
  // because they set quantisation tables of their own.
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, 90, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  // libjpeg takes extra markers only between jpeg_start_compress and the first scanline.
  if (app1 != nullptr) jpeg_write_marker(&cinfo, JPEG_APP0 + 1, app1, static_cast<unsigned int>(app1Size));
  // jpeg_write_scanlines advances next_scanline, which is thus both the loop's counter and the row
  // index.
  while (cinfo.next_scanline < height) {
    JSAMPROW row = const_cast<JSAMPROW>(&rgb[size_t{cinfo.next_scanline} * width * 3]);
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  std::fclose(file);
}

BenchFolder::BenchFolder() {
  if (const char* dir = std::getenv("TEXTORIL_BENCH_DIR")) {
    folder = dir;
    keep = true;
    std::filesystem::create_directories(folder);
  } else {
    std::string pattern = (std::filesystem::temp_directory_path() / "textoril-bench-XXXXXX").string();
    // mkdtemp fills in the X's in place, hence the writable string, and its result is copied into
    // folder before pattern goes away.
    folder = mkdtemp(pattern.data());
  }
}

BenchFolder::~BenchFolder() {
  if (!keep) std::filesystem::remove_all(folder);
}

void decodeJpegInto(const uint8_t* data, size_t size, uint8_t* out) {
  jpeg_decompress_struct cinfo{};
  jpeg_error_mgr error{};
  cinfo.err = jpeg_std_error(&error);
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, data, size);
  jpeg_read_header(&cinfo, TRUE);
  jpeg_start_decompress(&cinfo);
  // The output size is known only after jpeg_start_decompress. Rows are packed without padding, so
  // `out` must hold stride * output_height bytes.
  const size_t stride = size_t{cinfo.output_width} * cinfo.output_components;
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW rows[16];
    const JDIMENSION count = std::min<JDIMENSION>(16, cinfo.output_height - cinfo.output_scanline);
    // libjpeg may deliver fewer rows than asked for, so the pointers are rebuilt each round from
    // the output_scanline it has reached.
    for (JDIMENSION i = 0; i < count; ++i) rows[i] = out + (cinfo.output_scanline + i) * stride;
    jpeg_read_scanlines(&cinfo, rows, count);
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
}

void BM_Bare(benchmark::State& state, const std::string& format, void (*decode)(const std::string&)) {
  const std::string& path = benchFile(format);
  // Makes the buffer before the clock starts, so its allocation is not charged to the first
  // iteration.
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
  const std::string& path = benchFile(format);
  textoril::Picture slot;
  double seconds = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    if (!textoril::loadPicture(path, slot)) state.SkipWithError("load failed");
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    benchmark::DoNotOptimize(slot.data());  // the next load releases it, timed as part of loading
  }
  const double load = seconds / static_cast<double>(state.iterations());
  // The entry is looked up with count first, as indexing a missing format would insert a zero and
  // divide by it.
  if (gBareSeconds.count(format) != 0) state.counters["vs_bare"] = load / gBareSeconds[format];
}

}  // namespace textoril::bench
