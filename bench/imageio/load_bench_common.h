// What the two picture-loading benchmarks share: the photo-like picture, its
// PNG and JPEG writers, the files' folder, the bare JPEG decode and the timed
// loops. Each program supplies its files and its decode buffer.
#pragma once

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace textoril::bench {

using Bytes = std::vector<uint8_t>;

// Smooth gradients with a little noise, as a photo has; RGB, 8 bits a sample.
Bytes photo(uint32_t width, uint32_t height);

void writePng(const std::string& path, const Bytes& rgb, uint32_t width, uint32_t height);

// JPEG at quality 90; `app1`, when given, is written as an APP1 segment.
void writeJpeg(const std::string& path, const Bytes& rgb, uint32_t width, uint32_t height,
               const uint8_t* app1 = nullptr, size_t app1Size = 0);

// A fresh temporary folder, removed at the end, or the folder named by
// TEXTORIL_BENCH_DIR, kept there (to time other decoders on the files).
struct BenchFolder {
  std::string folder;
  bool keep = false;
  BenchFolder();
  ~BenchFolder();
  BenchFolder(const BenchFolder&) = delete;
  BenchFolder& operator=(const BenchFolder&) = delete;
};

// libjpeg's default output of the JPEG in `data` into `out`.
void decodeJpegInto(const uint8_t* data, size_t size, uint8_t* out);

// Supplied by each benchmark program: the file made for `format`, and the
// buffer the bare decoders write into, made once.
const std::string& benchFile(const std::string& format);
Bytes& preallocated();

// The bare decode of the format's file, timed; BM_Load reports its time over this.
void BM_Bare(benchmark::State& state, const std::string& format, void (*decode)(const std::string&));
// loadPicture on the format's file, timed, with `vs_bare` when BM_Bare ran first.
void BM_Load(benchmark::State& state, const std::string& format);

}  // namespace textoril::bench
