// Loading a 6000 x 4000 photo-like picture through loadPicture, against the
// bare library decoding the same file into a buffer made (and touched) once.
// The files are written once into a temporary folder: JPEG (quality 90, 4:2:0),
// PNG (RGB, default compression), TIFF (RGB, LZW with horizontal differencing).
// Each load reports `vs_bare`, its time over the bare decode's.
#include <benchmark/benchmark.h>
#include <png.h>
#include <tiffio.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "load_bench_common.h"

using textoril::bench::BM_Bare;
using textoril::bench::BM_Load;
using textoril::bench::Bytes;

namespace {

// The photo, the TIFF fields and the preallocated buffer all depend on these two, and the bare
// decoders write into that buffer without checking its size.
constexpr uint32_t kWidth = 6000;
constexpr uint32_t kHeight = 4000;

void writeTiff(const std::string& path, const Bytes& rgb) {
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
  // Rows go in from top to bottom, as compressed strips need. size_t{y} makes the offset a size_t
  // calculation, and the const_cast is there because libtiff takes a non-const pointer.
  for (uint32_t y = 0; y < kHeight; ++y) TIFFWriteScanline(tif, const_cast<uint8_t*>(&rgb[size_t{y} * kWidth * 3]), y, 0);
  TIFFClose(tif);
}

// `folder` is declared before `path` and so is constructed first; the constructor's body needs its
// name. The 72 million bytes of raw pixels are local and are released once the three files are
// written.
struct Files {
  textoril::bench::BenchFolder folder;
  std::map<std::string, std::string> path;
  Files() {
    const Bytes rgb = textoril::bench::photo(kWidth, kHeight);
    path["jpeg"] = folder.folder + "/photo.jpg";
    path["png"] = folder.folder + "/photo.png";
    path["tiff"] = folder.folder + "/photo.tif";
    textoril::bench::writeJpeg(path["jpeg"], rgb, kWidth, kHeight);
    textoril::bench::writePng(path["png"], rgb, kWidth, kHeight);
    writeTiff(path["tiff"], rgb);
  }
};

// The files are made at the first call, not at program start, and the instance lives until exit.
Files& files() {
  static Files instance;
  return instance;
}

void bareJpeg(const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  Bytes copy(std::filesystem::file_size(path));
  // A short read stops the program, as timing the decode of a truncated file would mean nothing.
  if (std::fread(copy.data(), 1, copy.size(), file) != copy.size()) std::abort();
  std::fclose(file);
  textoril::bench::decodeJpegInto(copy.data(), copy.size(), textoril::bench::preallocated().data());
}

void barePng(const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_init_io(png, file);
  png_read_info(png, info);
  const png_uint_32 height = png_get_image_height(png, info);
  const size_t stride = png_get_rowbytes(png, info);
  uint8_t* out = textoril::bench::preallocated().data();
  // No conversions are requested, so rows arrive as stored: 6000 * 3 = 18000 bytes each, back to
  // back, 72 million in all.
  for (png_uint_32 y = 0; y < height; ++y) png_read_row(png, out + y * stride, nullptr);
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  std::fclose(file);
}

void bareTiff(const std::string& path) {
  TIFF* tif = TIFFOpen(path.c_str(), "r");
  // Writes four bytes per pixel whatever the file holds. The final 0 tells libtiff not to stop at
  // the first error.
  TIFFReadRGBAImage(tif, kWidth, kHeight, reinterpret_cast<uint32_t*>(textoril::bench::preallocated().data()), 0);
  TIFFClose(tif);
}

}  // namespace

// The bare decoders: the library's own default output into a buffer made once.
textoril::bench::Bytes& textoril::bench::preallocated() {
  // Sized for the largest output, the TIFF decoder's 6000 * 4000 * 4 = 96 million bytes. The
  // decoders share it, each overwriting it from the start.
  static Bytes buffer(size_t{kWidth} * kHeight * 4, 1);
  return buffer;
}

// Keys are "jpeg", "png" and "tiff"; any other would add an empty path to the map instead of
// failing here.
const std::string& textoril::bench::benchFile(const std::string& format) { return files().path[format]; }

// Benchmarks run in the order they are registered, so each format's bare decode comes just before
// its load. The names passed here must match the keys in Files, and each benchmark is timed for at
// least three seconds.
BENCHMARK_CAPTURE(BM_Bare, jpeg, std::string("jpeg"), bareJpeg)->Unit(benchmark::kMillisecond)->MinTime(3);
BENCHMARK_CAPTURE(BM_Load, jpeg, std::string("jpeg"))->Unit(benchmark::kMillisecond)->MinTime(3);
BENCHMARK_CAPTURE(BM_Bare, png, std::string("png"), barePng)->Unit(benchmark::kMillisecond)->MinTime(3);
BENCHMARK_CAPTURE(BM_Load, png, std::string("png"))->Unit(benchmark::kMillisecond)->MinTime(3);
BENCHMARK_CAPTURE(BM_Bare, tiff, std::string("tiff"), bareTiff)->Unit(benchmark::kMillisecond)->MinTime(3);
BENCHMARK_CAPTURE(BM_Load, tiff, std::string("tiff"))->Unit(benchmark::kMillisecond)->MinTime(3);

BENCHMARK_MAIN();
