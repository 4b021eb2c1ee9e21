// Files that once broke something, and damaged files whose library messages
// must stay quiet. Passing means: no crash, no sanitizer report, no leak, no text.
#include <gtest/gtest.h>
#include <png.h>
#include <tiffio.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "fixtures.h"
#include "imageio/picture_loader.h"

namespace textoril {
namespace {

using fixtures::Bytes;

TEST(BadFiles, EveryFileLoadsOrFailsCleanly) {
  size_t seen = 0;
  for (const auto& entry : std::filesystem::directory_iterator(TEXTORIL_BAD_FILES_DIR)) {
    if (!entry.is_regular_file()) continue;
    SCOPED_TRACE(entry.path().filename().string());
    Picture slot;
    if (loadPicture(entry.path().string(), slot)) {
      EXPECT_GE(slot.width(), 1);
      EXPECT_LE(slot.width(), kMaxPictureSide);
      EXPECT_TRUE(slot.bitsPerPixel() == 24 || slot.bitsPerPixel() == 32);
    } else {
      EXPECT_TRUE(slot.empty());
    }
    ++seen;
  }
  EXPECT_GT(seen, 0u) << "the folder of bad files is missing";
}

// Captures what is written to standard output and error while alive.
class CapturedOutput {
 public:
  CapturedOutput() : file_(std::tmpfile()) {
    std::fflush(stdout);
    std::fflush(stderr);
    savedOut_ = dup(1);
    savedErr_ = dup(2);
    dup2(fileno(file_), 1);
    dup2(fileno(file_), 2);
  }
  ~CapturedOutput() { restore(); std::fclose(file_); }
  std::string text() {
    restore();
    std::rewind(file_);
    std::string out;
    for (int c = std::fgetc(file_); c != EOF; c = std::fgetc(file_)) out.push_back(static_cast<char>(c));
    return out;
  }

 private:
  void restore() {
    if (savedOut_ < 0) return;
    std::fflush(stdout);
    std::fflush(stderr);
    dup2(savedOut_, 1);
    dup2(savedErr_, 2);
    close(savedOut_);
    close(savedErr_);
    savedOut_ = savedErr_ = -1;
  }
  std::FILE* file_;
  int savedOut_ = -1;
  int savedErr_ = -1;
};

std::vector<std::pair<std::string, Bytes>> damagedFiles() {
  std::vector<std::pair<std::string, Bytes>> out;
  for (auto [name, bytes] : fixtures::seedFiles()) {
    out.emplace_back("cut-" + name, Bytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(bytes.size() * 3 / 4)));
    Bytes flipped = bytes;
    for (size_t i = 12; i < flipped.size(); i += 7) flipped[i] ^= 0x21;
    out.emplace_back("flipped-" + name, flipped);
  }
  // A PNG whose header checksum is wrong, inside an icon and on its own.
  Bytes png = fixtures::makePng({.width = 4, .height = 4, .bitDepth = 8, .colorType = PNG_COLOR_TYPE_RGB_ALPHA,
                                 .rows = std::vector<Bytes>(4, Bytes(16, 9))});
  png[29] ^= 0xFF;
  out.emplace_back("bad-crc.png", png);
  out.emplace_back("bad-crc-png.ico", fixtures::makeIcon({png}));
  // A TIFF with a tag the library does not know, which it warns about.
  Bytes tiff = fixtures::makeTiff({.width = 2, .height = 2, .samplesPerPixel = 1, .samples = {1, 2, 3, 4}});
  const uint32_t directory = tiff[4] | (tiff[5] << 8) | (tiff[6] << 16) | (uint32_t{tiff[7]} << 24);
  tiff[directory + 2] = 0xAA;  // the first entry's tag number becomes 0xAAxx, unknown
  tiff[directory + 3] = 0xFE;
  out.emplace_back("unknown-tag.tif", tiff);
  return out;
}

TEST(BadFiles, LibraryMessagesNeverReachTheConsole) {
  fixtures::TempDir dir;
  std::vector<std::string> paths;
  for (const auto& [name, bytes] : damagedFiles()) paths.push_back(dir.file(name, bytes));
  for (const auto& entry : std::filesystem::directory_iterator(TEXTORIL_BAD_FILES_DIR)) {
    paths.push_back(entry.path().string());
  }
  CapturedOutput captured;
  for (const std::string& path : paths) {
    Picture slot;
    loadPicture(path, slot);
  }
  EXPECT_EQ(captured.text(), "");
}

}  // namespace
}  // namespace textoril
