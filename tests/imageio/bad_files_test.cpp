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
#include <algorithm>
#include <string>
#include <vector>

#include "fixtures.h"
#include "imageio/load_limits.h"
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

// `command` with IN and OUT in place of the files; the output's path, or empty.
std::string encodeWith(const fixtures::TempDir& dir, std::string command, const std::string& in,
                       const std::string& name) {
  const std::string out = dir.path() + "/" + name;
  command.replace(command.find("IN"), 2, "'" + in + "'");
  command.replace(command.find("OUT"), 3, "'" + out + "'");
  return fixtures::runCommand(command) ? out : std::string();
}

// Flat pictures pack into a few hundred bytes in these formats. A megapixel
// is believed whatever its data and loads; 5000 x 5000 pixels from a file of
// a few kilobytes are refused before its library decodes anything.
TEST(BadFiles, DecompressionBombsAreRefusedBeforeTheirLibraryDecodes) {
  fixtures::TempDir dir;
  for (const uint32_t side : {1024u, 5000u}) {
    SCOPED_TRACE(side);
    const std::string png = dir.file("flat.png", fixtures::makePng({.width = side, .height = side, .bitDepth = 8,
                                                                    .colorType = PNG_COLOR_TYPE_RGB,
                                                                    .rows = std::vector<Bytes>(side, Bytes(side * 3, 77))}));
    const std::vector<std::string> files = {
        encodeWith(dir, "cwebp -quiet -lossless IN -o OUT", png, "bomb.webp"),
        encodeWith(dir, "cjxl IN OUT -d 0 -e 1 --quiet", png, "bomb.jxl"),
        encodeWith(dir, "heif-enc -q 10 IN -o OUT", png, "bomb.heic"),
    };
    for (const std::string& file : files) {
      ASSERT_FALSE(file.empty()) << "an encoder failed";
      SCOPED_TRACE(file);
      EXPECT_LT(std::filesystem::file_size(file), 8192u);
      Picture slot;
      const Status loaded = loadPicture(file, slot);
      if (side == 1024) {
        EXPECT_TRUE(loaded.ok()) << loaded.message();
        EXPECT_EQ(slot.width(), 1024);
      } else {
        EXPECT_EQ(loaded.code(), Status::Code::corrupt);
        EXPECT_NE(loaded.message().find("zu wenig Bilddaten für 5000 × 5000 Pixel"), std::string::npos)
            << loaded.message();
        EXPECT_TRUE(slot.empty());
      }
    }
  }
}

// Sides beyond what the loader takes: set in the headers by hand (GIF's
// screen, HEIF's ispe box), or beyond lowered pixel limits.
TEST(BadFiles, HugeSidesInTheNewFormatsFailToLoad) {
  fixtures::TempDir dir;
  Bytes gif = fixtures::makeGif({.screenWidth = 2, .screenHeight = 2, .width = 1, .height = 1,
                                 .palette = {{1, 2, 3}, {4, 5, 6}}, .indexes = {0}});
  ASSERT_FALSE(gif.empty());
  gif[6] = gif[7] = gif[8] = gif[9] = 0xFF;  // screen 65535 x 65535
  Picture slot;
  EXPECT_FALSE(fixtures::loadBytes(dir, "gif-65535-square-screen.gif", gif, slot));

  const std::string png = dir.file("small.png", fixtures::makePng({.width = 64, .height = 48, .bitDepth = 8,
                                                                   .colorType = PNG_COLOR_TYPE_RGB,
                                                                   .rows = std::vector<Bytes>(48, Bytes(192, 9))}));
  for (const auto& [name, command] : std::vector<std::pair<std::string, std::string>>{
           {"ispe-40000.heic", "heif-enc -q 50 IN -o OUT"}, {"ispe-40000.avif", "heif-enc -A -q 50 IN -o OUT"}}) {
    SCOPED_TRACE(name);
    const std::string file = encodeWith(dir, command, png, name);
    ASSERT_FALSE(file.empty()) << "the encoder failed";
    Bytes bytes = fixtures::readFile(file);
    const Bytes ispe = {'i', 's', 'p', 'e'};
    auto at = std::search(bytes.begin(), bytes.end(), ispe.begin(), ispe.end());
    ASSERT_NE(at, bytes.end());
    const size_t sides = static_cast<size_t>(at - bytes.begin()) + 8;  // after version and flags
    ASSERT_LE(sides + 8, bytes.size());
    for (size_t i = 0; i < 2; ++i) {  // 40000 big-endian, width then height
      bytes[sides + i * 4] = 0;
      bytes[sides + i * 4 + 1] = 0;
      bytes[sides + i * 4 + 2] = 0x9C;
      bytes[sides + i * 4 + 3] = 0x40;
    }
    EXPECT_FALSE(fixtures::loadBytes(dir, name, bytes, slot));
    EXPECT_TRUE(slot.empty());
  }

  // Every reader applies the pixel limit.
  LoadLimits tight;
  tight.maxPixels = 64 * 40;
  fixtures::LimitsGuard guard(tight);
  for (const auto& [name, command] : std::vector<std::pair<std::string, std::string>>{
           {"over-limit.webp", "cwebp -quiet -lossless IN -o OUT"},
           {"over-limit.jxl", "cjxl IN OUT -d 0 --quiet"},
           {"over-limit.heic", "heif-enc -q 50 IN -o OUT"},
           {"over-limit.avif", "avifenc IN OUT"}}) {
    SCOPED_TRACE(name);
    const std::string file = encodeWith(dir, command, png, name);
    ASSERT_FALSE(file.empty()) << "the encoder failed";
    EXPECT_FALSE(loadPicture(file, slot));
  }
  EXPECT_FALSE(fixtures::loadBytes(dir, "over-limit.gif",
                                   fixtures::makeGif({.screenWidth = 64, .screenHeight = 48, .width = 1, .height = 1,
                                                      .palette = {{1, 2, 3}, {4, 5, 6}}, .indexes = {0}}),
                                   slot));
}

// Animations of thousands of frames: only the first is decoded, and the load
// gives it.
TEST(BadFiles, ThousandsOfAnimationFramesGiveTheFirstFrame) {
  fixtures::TempDir dir;
  const Bytes gif = fixtures::makeGif({.screenWidth = 4, .screenHeight = 4, .width = 4, .height = 4,
                                       .palette = {{10, 20, 30}, {200, 100, 50}}, .indexes = Bytes(16, 1),
                                       .extraFrames = 5000, .laterIndexes = Bytes(16, 0)});
  const std::string gifPath = dir.file("frames.gif", gif);
  const std::string webpPath = dir.file("frames.webp", fixtures::makeAnimatedWebp(4, 4, 5000));
  // The JPEG XL encoder takes long over many frames: a thousand.
  const std::string shortGif = dir.file("thousand.gif", fixtures::makeGif({.screenWidth = 4, .screenHeight = 4,
                                                                           .width = 4, .height = 4,
                                                                           .palette = {{10, 20, 30}, {200, 100, 50}},
                                                                           .indexes = Bytes(16, 1),
                                                                           .extraFrames = 1000,
                                                                           .laterIndexes = Bytes(16, 0)}));
  const std::string jxlPath = encodeWith(dir, "cjxl IN OUT -d 0 -e 1 --quiet", shortGif, "frames.jxl");
  ASSERT_FALSE(jxlPath.empty()) << "the encoder failed";
  struct Case {
    std::string path;
    fixtures::Rgb first;
  };
  for (const Case& c : {Case{gifPath, {200, 100, 50}}, Case{webpPath, {0, 255, 7}}, Case{jxlPath, {200, 100, 50}}}) {
    SCOPED_TRACE(c.path);
    Picture slot;
    ASSERT_TRUE(loadPicture(c.path, slot));
    EXPECT_EQ(slot.width(), 4);
    EXPECT_EQ(fixtures::pixelAt(slot, 3, 3), c.first);
  }
}

}  // namespace
}  // namespace textoril
