// Picture files made in memory with the libraries' own writers (or by hand for
// TGA, BMP and icons), for the loader tests and the fuzzing seeds.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "imageio/load_limits.h"
#include "imageio/picture.h"

namespace textoril::fixtures {

using Bytes = std::vector<uint8_t>;

struct Rgb {
  uint8_t r, g, b;
  bool operator==(const Rgb&) const = default;
};

// PNG through libpng's writer. `rows` holds each row's samples exactly as the
// file stores them (packed for depths below 8, big-endian for 16).
struct PngImage {
  uint32_t width = 1;
  uint32_t height = 1;
  int bitDepth = 8;
  int colorType = 2;  // PNG_COLOR_TYPE_RGB
  bool interlaced = false;
  std::vector<Bytes> rows = {};
  std::vector<Rgb> palette = {};
  Bytes paletteAlpha = {};    // tRNS for palette files
  int transparentGrey = -1;   // tRNS for grey files when >= 0
  Bytes exif = {};            // eXIf chunk before the image data when not empty
};
Bytes makePng(const PngImage& image);

// JPEG through libjpeg's compressor. `samples` holds width x height x
// components bytes (grey, RGB, or CMYK as the file stores it).
struct JpegImage {
  uint32_t width = 8;
  uint32_t height = 8;
  int components = 3;  // 1 grey, 3 RGB (stored as YCbCr), 4 CMYK
  bool progressive = false;
  bool manyScans = false;  // one component only: 192 scans of single coefficients and bit planes
  bool adobeInverted = true;  // four components: Adobe marker (ink stored as 255 - ink)
  int quality = 95;
  Bytes samples = {};
  Bytes exif = {};  // APP1 segment's content ("Exif\0\0" and the block) when not empty
};
Bytes makeJpeg(const JpegImage& image);

// TIFF through libtiff's writer, written to `path`. `samples` holds width x
// height x samplesPerPixel bytes, 8 bits each (or `samples16` 16-bit values).
struct TiffImage {
  uint32_t width = 1;
  uint32_t height = 1;
  int samplesPerPixel = 3;  // 1 grey, 3 RGB, 4 RGB + extra sample
  int extraSample = 0;      // EXTRASAMPLE_*: 1 associated alpha, 2 unassociated
  int compression = 1;
  int orientation = 1;
  int photometric = -1;  // -1: RGB for 3 or more samples, else min-is-black
  Bytes samples = {};
  int bitsPerSample = 8;                  // 16: the samples come from samples16
  std::vector<uint16_t> extraSamples = {};  // when not empty: the extra samples' kinds, in place of extraSample
  std::vector<uint16_t> samples16 = {};
};
bool writeTiff(const std::string& path, const TiffImage& image);
Bytes makeTiff(const TiffImage& image);  // through a temporary file

// A TIFF-structured EXIF block whose first directory holds the Orientation
// tag (after a few other tags, so the parser has to look for it), in either
// byte order. With `withHeader` it starts with "Exif\0\0" as in JPEG's APP1.
Bytes exifWithOrientation(int orientation, bool bigEndian = false, bool withHeader = false);

// WebP through libwebp's lossless encoder (32-bit pixels with alpha when
// `rgba`, else RGB), with an EXIF chunk added through libwebpmux when `exif`
// is not empty. `samples` holds width x height x 3 or 4 bytes, red first.
Bytes makeWebp(uint32_t width, uint32_t height, const Bytes& samples, bool rgba, const Bytes& exif = {});

// GIF through giflib's writer: one picture of `indexes` (width x height) at
// (left, top) on a screen of screenWidth x screenHeight, with a global colour
// table; a graphic control extension marks `transparentIndex` when >= 0.
// `extraFrames` more pictures of the same size follow (an animation).
struct GifImage {
  uint32_t screenWidth = 1;
  uint32_t screenHeight = 1;
  uint32_t left = 0;
  uint32_t top = 0;
  uint32_t width = 1;
  uint32_t height = 1;
  bool interlaced = false;
  std::vector<Rgb> palette = {};  // a power of two entries, 2 to 256
  Bytes indexes = {};
  int transparentIndex = -1;
  int extraFrames = 0;
  Bytes laterIndexes = {};  // the extra frames' pixels (the first frame's when empty)
};
Bytes makeGif(const GifImage& image);

// Runs a shell command with standard output and error discarded; true when it
// ends with status 0.
bool runCommand(const std::string& command);

// Reads a whole file; empty when it cannot be read.
Bytes readFile(const std::string& path);

// TGA by hand: the 18-byte header, then `data` as given.
Bytes makeTga(uint8_t imageType, uint16_t width, uint16_t height, uint8_t depth, uint8_t descriptor,
              const Bytes& data, uint8_t idLength = 0, uint16_t mapLength = 0, uint8_t mapEntryBits = 0);

// Bottom-up BMP by hand: 24 bits per pixel, or 8 bits with a palette when
// `palette` is not empty (then `pixels` holds one index per pixel).
Bytes makeBmp24(uint32_t width, uint32_t height, const std::vector<Rgb>& topDownPixels);
Bytes makeBmp8(uint32_t width, uint32_t height, const std::vector<Rgb>& palette, const Bytes& topDownIndexes);

// Icon file holding the given PNG files as its images.
Bytes makeIcon(const std::vector<Bytes>& pngImages, uint16_t type = 1);

// Writes `bytes` to `path`; false on failure.
bool writeFile(const std::string& path, const Bytes& bytes);

// A fresh folder that is removed with its files at the end of the object's life.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  // Writes `bytes` into the folder under `name`; returns the full path.
  std::string file(const std::string& name, const Bytes& bytes) const;

 private:
  std::string path_;
};

// Colour of a picture pixel (blue, green, red in memory).
Rgb pixelAt(const Picture& picture, int32_t x, int32_t y);
uint8_t alphaAt(const Picture& picture, int32_t x, int32_t y);

// Writes `bytes` under `name` in `dir` and loads it into `slot`.
bool loadBytes(const TempDir& dir, const std::string& name, const Bytes& bytes, Picture& slot);

// HEIC (x265) or AVIF (aom) through libheif's encoder: RGB `samples` of width x
// height, lossy at `quality`, with irot/imir boxes for the EXIF-style
// `orientation` (the samples are the stored picture).
Bytes makeHeif(uint32_t width, uint32_t height, const Bytes& samples, int orientation, bool avif, int quality = 90);

// Animated WebP through libwebpmux: `frames` lossless frames of width x height,
// each one flat colour (frame i: red i, green 255 - i, blue 7), the first one
// covering the canvas, later ones at (1, 1) when they fit.
Bytes makeAnimatedWebp(uint32_t width, uint32_t height, int frames);

// Every fixture by name, small, for seeding the fuzzer. HEIC, AVIF and JPEG XL
// seeds come from Debian's encoders (heif-enc, cjxl) run on a PNG fixture.
std::vector<std::pair<std::string, Bytes>> seedFiles();

// Restores the load limits at the end of a test that lowers them.
class LimitsGuard {
 public:
  explicit LimitsGuard(const LoadLimits& limits) : saved_(loadLimits()) { setLoadLimits(limits); }
  ~LimitsGuard() { setLoadLimits(saved_); }
  LimitsGuard(const LimitsGuard&) = delete;
  LimitsGuard& operator=(const LimitsGuard&) = delete;

 private:
  LoadLimits saved_;
};

}  // namespace textoril::fixtures
