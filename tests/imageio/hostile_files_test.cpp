// Files that claim far more than they hold, and files cut short or without
// pixels: each either fails with the reason a user reads, before anything of
// the declared size is made, or shows the pixels it holds, never a picture of
// nothing but black. (Time and memory per file: bench/imageio/hostile_files.sh.)
#include <gtest/gtest.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "fixtures.h"
#include "imageio/load_limits.h"
#include "imageio/picture_loader.h"

namespace textoril {
namespace {

using fixtures::Bytes;
using fixtures::Rgb;
using Code = Status::Code;

struct Expected {
  const char* file;
  const char* message;
};

// The committed hostile files (tests/imageio/hostile), each under 300 bytes.
TEST(HostileFiles, EachFailsWithItsReason) {
  const Expected cases[] = {
      {"bmp-32767-square-55.bmp", "beschädigt (BMP: zu wenig Bilddaten für 32767 × 32767 Pixel)"},
      {"gif-16383-screen-1x1-picture.gif", "beschädigt (GIF: zu wenig Bilddaten für 16383 × 16383 Pixel)"},
      {"gif-no-image-data.gif", "beschädigt (GIF: keine Bilddaten)"},
      {"jxl-5792-square-71.jxl", "beschädigt (JPEG XL: zu wenig Bilddaten für 5792 × 5792 Pixel)"},
      {"png-32767-square-two-rows.png", "beschädigt (PNG: zu wenig Bilddaten für 32767 × 32767 Pixel)"},
      {"png-empty-idat.png", "beschädigt (PNG: keine Bilddaten)"},
      {"png-text-2gib.png", "beschädigt (PNG: Datei endet zu früh)"},
      {"tga-32767-square-header.tga", "beschädigt (TGA: zu wenig Bilddaten für 32767 × 32767 Pixel)"},
      {"tga-32767-square-rle-22.tga", "beschädigt (TGA: zu wenig Bilddaten für 32767 × 32767 Pixel)"},
      {"tiff-30000-square-one-strip-of-4-bytes.tif", "beschädigt (TIFF: zu wenig Bilddaten für 30000 × 30000 Pixel)"},
      // Found by the fuzzer: a strip buffer of 260 MB declared in 158 bytes (the
      // fuzz run reads this folder as seeds, under its memory limit).
      {"tiff-strip-buffer-larger-than-the-file-backs.tif", "beschädigt (TIFF: Bilddaten nicht lesbar)"},
      {"webp-16383-canvas-1x1-frame.webp", "beschädigt (WebP: zu wenig Bilddaten für 16383 × 16383 Pixel)"},
      {"webp-16383-square-lossless-header.webp", "beschädigt (WebP: zu wenig Bilddaten für 16383 × 16383 Pixel)"},
  };
  std::set<std::string> listed;
  for (const Expected& c : cases) {
    SCOPED_TRACE(c.file);
    listed.insert(c.file);
    Picture slot;
    const Status loaded = loadPicture(std::string(TEXTORIL_HOSTILE_FILES_DIR) + "/" + c.file, slot);
    EXPECT_EQ(loaded.code(), Code::corrupt);
    EXPECT_EQ(loaded.message(), c.message);
    EXPECT_TRUE(slot.empty());
  }
  // A file added to the folder needs its expected reason here.
  for (const auto& entry : std::filesystem::directory_iterator(TEXTORIL_HOSTILE_FILES_DIR)) {
    EXPECT_TRUE(listed.count(entry.path().filename().string()) == 1) << entry.path();
  }
}

Bytes noiseSamples(uint32_t width, uint32_t height, unsigned seed) {
  std::mt19937 random(seed);
  Bytes samples(static_cast<size_t>(width) * height * 3);
  for (uint8_t& v : samples) v = static_cast<uint8_t>(64 + random() % 128);
  return samples;
}

std::vector<Bytes> rowsOf(const Bytes& samples, uint32_t width, uint32_t height) {
  std::vector<Bytes> rows;
  for (uint32_t y = 0; y < height; ++y) {
    rows.emplace_back(samples.begin() + y * width * 3, samples.begin() + (y + 1) * width * 3);
  }
  return rows;
}

// `command` with IN and OUT in place of the files; the output's bytes, or empty.
Bytes encodeWith(const fixtures::TempDir& dir, std::string command, const Bytes& png, const std::string& name) {
  const std::string in = dir.file("encoder-input.png", png);
  const std::string out = dir.path() + "/" + name;
  command.replace(command.find("IN"), 2, "'" + in + "'");
  command.replace(command.find("OUT"), 3, "'" + out + "'");
  return fixtures::runCommand(command) ? fixtures::readFile(out) : Bytes();
}

Bytes cut(const Bytes& bytes, size_t percent) {
  return Bytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(bytes.size() * percent / 100));
}

bool allBlack(const Picture& picture) {
  for (int32_t y = 0; y < picture.height(); ++y) {
    for (int32_t x = 0; x < picture.width(); ++x) {
      if (!(fixtures::pixelAt(picture, x, y) == Rgb{0, 0, 0})) return false;
    }
  }
  return true;
}

// Every cause a user can meet, with the words the front ends put after
// "Das Bild kann nicht geladen werden: PATH: ".
TEST(LoadFailures, EachCauseIsNamed) {
  fixtures::TempDir dir;
  const Bytes small = fixtures::makePng({.width = 64, .height = 48, .colorType = PNG_COLOR_TYPE_RGB,
                                         .rows = rowsOf(noiseSamples(64, 48, 1), 64, 48)});
  Bytes heic = encodeWith(dir, "heif-enc -q 50 IN -o OUT", small, "small.heic");
  ASSERT_FALSE(heic.empty()) << "the encoder failed";
  const Bytes ispe = {'i', 's', 'p', 'e'};
  const auto at = std::search(heic.begin(), heic.end(), ispe.begin(), ispe.end());
  ASSERT_NE(at, heic.end());
  const size_t sides = static_cast<size_t>(at - heic.begin()) + 8;  // after version and flags
  for (size_t i = 0; i < 8; ++i) heic[sides + i] = i % 4 == 3 ? 1 : 0;  // 1 x 1
  // A grid of four tiles, cut where the last tiles' data should be.
  const Bytes grid = encodeWith(dir, "avifenc --grid 2x2 IN OUT",
                                fixtures::makePng({.width = 256, .height = 256, .colorType = PNG_COLOR_TYPE_RGB,
                                                   .rows = rowsOf(noiseSamples(256, 256, 2), 256, 256)}),
                                "grid.avif");
  ASSERT_FALSE(grid.empty()) << "the encoder failed";
  const std::string folder = dir.path() + "/Ordner";
  ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
  const struct {
    const char* name;
    std::string path;
    Code code;
    std::string message;
  } cases[] = {
      {"grid without its tiles", dir.file("cut-grid.avif", cut(grid, 60)), Code::corrupt,
       "beschädigt (HEIF: fehlerhafter Aufbau)"},
      {"too large", std::string(TEXTORIL_BAD_FILES_DIR) + "/png-40000-square-header.png", Code::tooLarge,
       "zu groß (40000 × 40000 Pixel, höchstens 32767 Pixel je Seite)"},
      {"no known format", dir.file("text.png", Bytes{'k', 'e', 'i', 'n', ' ', 'B', 'i', 'l', 'd'}),
       Code::unknownFormat, "kein bekanntes Bildformat"},
      {"empty file", dir.file("empty.jpg", {}), Code::unknownFormat, "kein bekanntes Bildformat"},
      {"damaged header", [&] {
         Bytes png = small;
         png[29] ^= 0xFF;  // the header chunk's checksum
         return dir.file("crc.png", png);
       }(), Code::corrupt, "beschädigt (PNG: CRC-Fehler)"},
      {"missing", dir.path() + "/fehlt.png", Code::notFound, "nicht vorhanden"},
      {"a folder", folder, Code::ioError, "ist ein Ordner"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Picture slot;
    const Status loaded = loadPicture(c.path, slot);
    EXPECT_EQ(loaded.code(), c.code);
    EXPECT_EQ(loaded.message(), c.message);
    EXPECT_TRUE(slot.empty());
  }

  {
    // The picture the 'ispe' box declares, or the load error: never black.
    Picture slot;
    const Status loaded = loadPicture(dir.file("ispe-1x1.heic", heic), slot);
    if (loaded.ok()) {
      EXPECT_FALSE(allBlack(slot));
    } else {
      EXPECT_EQ(loaded.message(), "beschädigt (HEIF: Bildgröße passt nicht zu den Bilddaten)");
    }
  }

  {
    LoadLimits tight;
    tight.maxPixels = 100;
    fixtures::LimitsGuard guard(tight);
    Picture slot;
    const Status loaded = loadPicture(dir.file("small.png", small), slot);
    EXPECT_EQ(loaded.code(), Code::tooLarge);
    EXPECT_EQ(loaded.message(), "zu groß (64 × 48 Pixel, höchstens 100 Pixel)");
  }

  // Root reads every file: the refusal can only be seen as another user.
  if (geteuid() != 0) {
    const std::string locked = dir.file("locked.png", small);
    ASSERT_EQ(chmod(locked.c_str(), 0), 0);
    Picture slot;
    const Status loaded = loadPicture(locked, slot);
    EXPECT_EQ(loaded.code(), Code::permissionDenied);
    EXPECT_EQ(loaded.message(), "keine Leseberechtigung");
  }
}

// A file cut short shows the rows it holds and black for the rest.
TEST(CutFiles, ShowTheRowsTheyHoldAndBlackForTheRest) {
  constexpr uint32_t kWidth = 64;
  constexpr uint32_t kHeight = 64;
  const Bytes samples = noiseSamples(kWidth, kHeight, 7);
  std::vector<Rgb> pixels;
  for (size_t i = 0; i < samples.size(); i += 3) pixels.push_back({samples[i], samples[i + 1], samples[i + 2]});
  Bytes indexes(kWidth * kHeight);
  for (size_t i = 0; i < indexes.size(); ++i) indexes[i] = static_cast<uint8_t>(1 + i % 3);
  const struct {
    const char* name;
    Bytes whole;
    bool topDown;  // the rows kept are the top ones (else the bottom ones, as bottom-up files store them)
  } cases[] = {
      {"png", fixtures::makePng({.width = kWidth, .height = kHeight, .colorType = PNG_COLOR_TYPE_RGB,
                                 .rows = rowsOf(samples, kWidth, kHeight)}), true},
      {"webp", fixtures::makeWebp(kWidth, kHeight, samples, false), true},
      {"gif", fixtures::makeGif({.screenWidth = kWidth, .screenHeight = kHeight, .width = kWidth, .height = kHeight,
                                 .palette = {{0, 0, 0}, {200, 10, 10}, {10, 200, 10}, {10, 10, 200}},
                                 .indexes = indexes}), true},
      {"tga", [&] {
         Bytes bgr;
         for (size_t i = 0; i < samples.size(); i += 3) bgr.insert(bgr.end(), {samples[i + 2], samples[i + 1], samples[i]});
         return fixtures::makeTga(2, kWidth, kHeight, 24, 0x20, bgr);
       }(), true},
      {"bmp", fixtures::makeBmp24(kWidth, kHeight, pixels), false},
  };
  fixtures::TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_FALSE(c.whole.empty());
    Picture whole;
    ASSERT_TRUE(fixtures::loadBytes(dir, std::string("whole-") + c.name, c.whole, whole));
    Picture slot;
    const Status loaded = loadPicture(dir.file(std::string("cut-") + c.name, cut(c.whole, 60)), slot);
    ASSERT_TRUE(loaded.ok()) << loaded.message() << " " << c.whole.size();
    ASSERT_EQ(slot.width(), static_cast<int32_t>(kWidth));
    ASSERT_EQ(slot.height(), static_cast<int32_t>(kHeight));
    const int32_t kept = c.topDown ? 0 : kHeight - 1;
    const int32_t lost = c.topDown ? kHeight - 1 : 0;
    for (int32_t x = 0; x < static_cast<int32_t>(kWidth); ++x) {
      EXPECT_EQ(fixtures::pixelAt(slot, x, kept), fixtures::pixelAt(whole, x, kept)) << x;
      EXPECT_EQ(fixtures::pixelAt(slot, x, lost), (Rgb{0, 0, 0})) << x;
    }
  }
}

// JPEG XL cut anywhere from a tenth to nine tenths: what the library could
// decode, or the load error; never a picture of nothing but black.
TEST(CutFiles, JpegXlNeverGivesAWholeBlackPicture) {
  fixtures::TempDir dir;
  constexpr uint32_t kSide = 600;  // several groups of 256 x 256
  const Bytes png = fixtures::makePng({.width = kSide, .height = kSide, .colorType = PNG_COLOR_TYPE_RGB,
                                       .rows = rowsOf(noiseSamples(kSide, kSide, 3), kSide, kSide)});
  for (const char* options : {"-d 1", "-d 0", "-d 1 -p"}) {
    SCOPED_TRACE(options);
    const Bytes jxl = encodeWith(dir, std::string("cjxl IN OUT --quiet ") + options, png, "picture.jxl");
    ASSERT_FALSE(jxl.empty()) << "the encoder failed";
    int shown = 0;
    for (size_t percent = 10; percent <= 90; percent += 10) {
      SCOPED_TRACE(percent);
      Picture slot;
      const Status loaded = loadPicture(dir.file("cut.jxl", cut(jxl, percent)), slot);
      if (loaded.ok()) {
        ++shown;
        EXPECT_EQ(slot.width(), static_cast<int32_t>(kSide));
        EXPECT_FALSE(allBlack(slot));
      } else {
        EXPECT_EQ(loaded.code(), Code::corrupt);
        EXPECT_TRUE(slot.empty());
      }
    }
    EXPECT_GT(shown, 0) << "no cut showed what it holds";
  }
}

}  // namespace
}  // namespace textoril
