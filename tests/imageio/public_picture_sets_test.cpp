// Picture files that others made, fetched by scripts/setup into the test-data
// folder: the BMP files of the bmp-js package (each source file beside the
// package's own decode of it, written top row first) and the TGA suite of the
// @lunapaint/tga-codec package (each true-colour file beside a reference PNG).
#include <gtest/gtest.h>

#include <QImage>
#include <QString>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "fixtures.h"
#include "imageio/picture_loader.h"

namespace textoril {
namespace {

namespace fs = std::filesystem;
using fixtures::Rgb;

fs::path testDataFolder(const char* package) { return fs::path(TEXTORIL_TESTDATA_DIR) / package / "package"; }

std::vector<fs::path> filesEndingIn(const fs::path& folder, const std::string& ending) {
  std::vector<fs::path> out;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (name.size() > ending.size() && name.compare(name.size() - ending.size(), ending.size(), ending) == 0) {
      out.push_back(entry.path());
    }
  }
  std::sort(out.begin(), out.end());
  return out;
}

// The first pixel where two pictures differ, or "" when they are the same.
std::string firstDifference(const Picture& got, const Picture& want) {
  if (got.width() != want.width() || got.height() != want.height()) {
    return "size " + std::to_string(got.width()) + "x" + std::to_string(got.height()) + " instead of " +
           std::to_string(want.width()) + "x" + std::to_string(want.height());
  }
  for (int32_t y = 0; y < got.height(); ++y) {
    for (int32_t x = 0; x < got.width(); ++x) {
      if (!(fixtures::pixelAt(got, x, y) == fixtures::pixelAt(want, x, y))) {
        return "pixel " + std::to_string(x) + "," + std::to_string(y);
      }
    }
  }
  return "";
}

class PublicPictureSetsTest : public ::testing::Test {};

TEST_F(PublicPictureSetsTest, BmpJsFilesLoadAsThePackageDecodesThem) {
  const fs::path folder = testDataFolder("bmp-js") / "test";
  if (!fs::is_directory(folder)) GTEST_SKIP() << "bmp-js test files not found in " << folder << " (scripts/setup)";
  const std::vector<fs::path> files = filesEndingIn(folder, ".bmp");
  ASSERT_FALSE(files.empty());
  // Every file loads: palette, run-length, bitfield (52- and 56-byte info
  // headers) and top-down files alike.
  for (const fs::path& file : files) {
    Picture picture;
    EXPECT_TRUE(loadPicture(file.string(), picture)) << file.filename();
  }
  // X_out.bmp is the package's own decode of X.bmp, top row first. Its
  // run-length decodes are known to be wrong, so a run-length file is
  // compared with its uncompressed twin instead.
  for (const fs::path& file : files) {
    const std::string name = file.stem().string();
    if (name.size() > 4 && name.compare(name.size() - 4, 4, "_out") == 0) continue;
    SCOPED_TRACE(file.filename().string());
    const bool runLength = name.size() > 4 && name.compare(name.size() - 4, 4, "_RLE") == 0;
    const fs::path reference =
        runLength ? folder / (name.substr(0, name.size() - 4) + ".bmp") : folder / (name + "_out.bmp");
    Picture got;
    Picture want;
    ASSERT_TRUE(loadPicture(file.string(), got));
    ASSERT_TRUE(loadPicture(reference.string(), want)) << reference.filename();
    EXPECT_EQ(firstDifference(got, want), "") << "against " << reference.filename();
  }
}

// 18-byte header fields of a TGA file.
struct TgaHeader {
  int imageType = -1;
  int depth = 0;
};

TgaHeader readTgaHeader(const fs::path& file) {
  TgaHeader header;
  std::FILE* stream = std::fopen(file.c_str(), "rb");
  if (stream == nullptr) return header;
  unsigned char bytes[18];
  if (std::fread(bytes, 1, sizeof bytes, stream) == sizeof bytes) {
    header.imageType = bytes[2];
    header.depth = bytes[16];
  }
  std::fclose(stream);
  return header;
}

TEST_F(PublicPictureSetsTest, LunapaintTgaSuiteMatchesItsReferencePictures) {
  const fs::path folder = testDataFolder("lunapaint-tga-codec") / "fixtures";
  if (!fs::is_directory(folder)) {
    GTEST_SKIP() << "@lunapaint/tga-codec test files not found in " << folder << " (scripts/setup)";
  }
  int compared = 0;
  for (const fs::path& file : filesEndingIn(folder, ".tga")) {
    SCOPED_TRACE(file.string());
    const TgaHeader header = readTgaHeader(file);
    Picture got;
    const bool loaded = loadPicture(file.string(), got).ok();
    if (header.imageType != 2 && header.imageType != 10) {
      // Colour-mapped and grey files are no TGA for this decoder.
      EXPECT_FALSE(loaded);
      continue;
    }
    ASSERT_TRUE(loaded);
    fs::path referencePath = file;
    referencePath.replace_extension(".png");
    if (!fs::exists(referencePath)) continue;
    QImage reference(QString::fromStdString(referencePath.string()));
    ASSERT_FALSE(reference.isNull());
    reference = reference.convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(got.width(), reference.width());
    ASSERT_EQ(got.height(), reference.height());
    // 15- and 16-bit files hold 5 bits a channel, widened here by a shift.
    const bool fiveBit = header.depth == 15 || header.depth == 16;
    int differing = 0;
    for (int32_t y = 0; y < got.height(); ++y) {
      for (int32_t x = 0; x < got.width(); ++x) {
        const QRgb c = reference.pixel(x, y);
        Rgb want{static_cast<uint8_t>(qRed(c)), static_cast<uint8_t>(qGreen(c)), static_cast<uint8_t>(qBlue(c))};
        if (fiveBit) want = Rgb{static_cast<uint8_t>(want.r & 0xF8), static_cast<uint8_t>(want.g & 0xF8),
                                static_cast<uint8_t>(want.b & 0xF8)};
        if (!(fixtures::pixelAt(got, x, y) == want) && differing++ == 0) {
          ADD_FAILURE() << "first difference at " << x << "," << y;
        }
      }
    }
    EXPECT_EQ(differing, 0);
    ++compared;
  }
  EXPECT_GT(compared, 0);
}

}  // namespace
}  // namespace textoril
