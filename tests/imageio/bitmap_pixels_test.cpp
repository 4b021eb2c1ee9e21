// The program's own bitmap decoder held to Qt's bitmap and icon readers, which
// read these files before it: every variant the format allows, the public BMP
// set, the bad-file corpus, every cut of small files and damaged headers must
// give the same answer and the same colours.
#include <gtest/gtest.h>
#include <sys/mman.h>

#include <QBuffer>
#include <QImage>
#include <QImageWriter>

#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "fixtures.h"
#include "imageio/bitmap_pixels.h"
#include "imageio/file_bytes.h"
#include "imageio/picture_loader.h"
#include "qt_bitmap_oracle.h"

namespace textoril {
namespace {

namespace fs = std::filesystem;
using fixtures::Bytes;

void putLe(Bytes& out, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// A bitmap file with every header field chosen; `pixels` as stored.
struct BitmapSpec {
  uint32_t infoSize = 40;
  int32_t width = 3;
  int32_t height = 2;
  uint16_t bits = 24;
  uint32_t compression = 0;
  uint32_t coloursUsed = 0;
  uint32_t paletteEntries = 0;
  std::array<uint32_t, 4> masks = {};
  bool masksAfterHeader = false;  // 40-byte header with bit fields
  Bytes pixels = {};
};

Bytes makeBitmap(const BitmapSpec& s, std::mt19937& random) {
  Bytes out{'B', 'M'};
  const uint32_t headerBytes = s.infoSize == 12 ? 12 : s.infoSize;
  const uint32_t maskBytes = s.masksAfterHeader ? 12 : 0;
  const uint32_t entryBytes = s.infoSize == 12 ? 3 : 4;
  const uint32_t offset = 14 + headerBytes + maskBytes + entryBytes * s.paletteEntries;
  putLe(out, offset + static_cast<uint32_t>(s.pixels.size()), 4);
  putLe(out, 0, 4);
  putLe(out, offset, 4);
  putLe(out, s.infoSize, 4);
  if (s.infoSize == 12) {
    putLe(out, static_cast<uint32_t>(s.width), 2);
    putLe(out, static_cast<uint32_t>(s.height), 2);
    putLe(out, 1, 2);
    putLe(out, s.bits, 2);
  } else {
    putLe(out, static_cast<uint32_t>(s.width), 4);
    putLe(out, static_cast<uint32_t>(s.height), 4);
    putLe(out, 1, 2);
    putLe(out, s.bits, 2);
    putLe(out, s.compression, 4);
    putLe(out, static_cast<uint32_t>(s.pixels.size()), 4);
    putLe(out, 2835, 4);
    putLe(out, 2835, 4);
    putLe(out, s.coloursUsed, 4);
    putLe(out, 0, 4);
    for (uint32_t at = 40; at < s.infoSize; at += 4) {
      putLe(out, at < 56 ? s.masks[(at - 40) / 4] : 0, 4);
    }
  }
  if (s.masksAfterHeader) {
    for (int i = 0; i < 3; ++i) putLe(out, s.masks[static_cast<size_t>(i)], 4);
  }
  for (uint32_t i = 0; i < s.paletteEntries * entryBytes; ++i) out.push_back(static_cast<uint8_t>(random()));
  out.insert(out.end(), s.pixels.begin(), s.pixels.end());
  return out;
}

Bytes randomBytes(size_t count, std::mt19937& random) {
  Bytes out(count);
  for (uint8_t& b : out) b = static_cast<uint8_t>(random());
  return out;
}

// Run-length data: runs, absolute stretches, row ends, a move, then the end.
Bytes runLengthData(int bits, int32_t width, int32_t height, std::mt19937& random) {
  Bytes out;
  for (int32_t y = 0; y < height; ++y) {
    int32_t x = 0;
    while (x < width) {
      const int32_t n = std::min<int32_t>(width - x, 1 + static_cast<int32_t>(random() % 6));
      if (n >= 3 && random() % 2 == 0) {
        out.insert(out.end(), {0, static_cast<uint8_t>(n)});
        const int32_t stored = bits == 8 ? n : (n + 1) / 2;
        for (int32_t i = 0; i < stored; ++i) out.push_back(static_cast<uint8_t>(random()));
        if (stored % 2 != 0) out.push_back(0);
      } else {
        out.insert(out.end(), {static_cast<uint8_t>(n), static_cast<uint8_t>(random())});
      }
      x += n;
    }
    if (y == 1 && height > 3) {
      out.insert(out.end(), {0, 2, 1, 1});  // a move one right and one up
      ++y;
    }
    out.insert(out.end(), {0, 0});
  }
  out.insert(out.end(), {0, 1});
  return out;
}

size_t rowBytes(int32_t width, int bits) { return static_cast<size_t>((width * bits + 31) / 32 * 4); }

// Every kind of bitmap file the format allows, small, with random contents.
std::vector<std::pair<std::string, Bytes>> bitmapVariants() {
  std::mt19937 random(24);
  std::vector<std::pair<std::string, Bytes>> out;
  const auto add = [&](const std::string& name, const BitmapSpec& spec) {
    out.emplace_back(name, makeBitmap(spec, random));
  };
  for (const int32_t width : {1, 5, 9}) {
    for (const int32_t height : {3, -3}) {
      const std::string sides = std::to_string(width) + "x" + std::to_string(height);
      for (const uint16_t bits : {1, 4, 8}) {
        for (const uint32_t infoSize : {12u, 40u, 64u, 108u, 124u}) {
          BitmapSpec s{.infoSize = infoSize, .width = width, .height = height, .bits = bits};
          s.paletteEntries = 1u << bits;
          s.pixels = randomBytes(rowBytes(width, bits) * 3, random);
          add("palette-" + std::to_string(bits) + "-h" + std::to_string(infoSize) + "-" + sides, s);
        }
        // Fewer colours than the indexes reach, and a count beyond 256.
        BitmapSpec few{.width = width, .height = height, .bits = bits, .coloursUsed = 2, .paletteEntries = 2};
        few.pixels = randomBytes(rowBytes(width, bits) * 3, random);
        add("palette-" + std::to_string(bits) + "-two-colours-" + sides, few);
        BitmapSpec many = few;
        many.coloursUsed = 257;
        many.paletteEntries = 257;
        add("palette-" + std::to_string(bits) + "-257-colours-" + sides, many);
      }
      for (const uint16_t bits : {4, 8}) {
        BitmapSpec s{.width = width, .height = height, .bits = bits, .compression = bits == 8 ? 1u : 2u,
                     .paletteEntries = 1u << bits};
        s.pixels = runLengthData(bits, width, 3, random);
        add("run-length-" + std::to_string(bits) + "-" + sides, s);
        BitmapSpec noise = s;
        noise.pixels = randomBytes(40, random);
        add("run-length-noise-" + std::to_string(bits) + "-" + sides, noise);
      }
      for (const uint16_t bits : {16, 24, 32}) {
        for (const uint32_t infoSize : {12u, 40u, 108u, 124u}) {
          BitmapSpec s{.infoSize = infoSize, .width = width, .height = height, .bits = bits};
          s.pixels = randomBytes(rowBytes(width, bits) * 3, random);
          s.masks = {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000};
          add("true-colour-" + std::to_string(bits) + "-h" + std::to_string(infoSize) + "-" + sides, s);
        }
      }
      const struct {
        const char* name;
        uint16_t bits;
        std::array<uint32_t, 4> masks;
      } fields[] = {
          {"565", 16, {0xF800, 0x07E0, 0x001F, 0}},
          {"555", 16, {0x7C00, 0x03E0, 0x001F, 0}},
          {"4444", 16, {0x0F00, 0x00F0, 0x000F, 0xF000}},
          {"1555", 16, {0x7C00, 0x03E0, 0x001F, 0x8000}},
          {"odd-332", 16, {0x00E0, 0x001C, 0x0003, 0}},
          {"wide-10-bit", 32, {0x3FF00000, 0x000FFC00, 0x000003FF, 0xC0000000}},
          {"argb", 32, {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000}},
          {"bgr-low", 32, {0x000000FF, 0x0000FF00, 0x00FF0000, 0}},
          {"empty-green", 32, {0x00FF0000, 0, 0x000000FF, 0}},
          {"gappy", 32, {0x00F0F000, 0x00000F0F, 0x0F000000, 0}},
      };
      for (const auto& f : fields) {
        for (const uint32_t infoSize : {40u, 52u, 56u, 108u, 124u}) {
          BitmapSpec s{.infoSize = infoSize, .width = width, .height = height, .bits = f.bits, .compression = 3,
                       .masks = f.masks, .masksAfterHeader = infoSize == 40};
          s.pixels = randomBytes(rowBytes(width, f.bits) * 3, random);
          add(std::string("bitfields-") + f.name + "-h" + std::to_string(infoSize) + "-" + sides, s);
        }
      }
    }
  }
  // Headers nobody should take.
  for (const uint32_t infoSize : {16u, 41u, 200u}) {
    BitmapSpec s{.infoSize = infoSize, .width = 2, .height = 2, .bits = 24};
    s.pixels = randomBytes(16, random);
    add("odd-header-" + std::to_string(infoSize), s);
  }
  BitmapSpec badDepth{.width = 2, .height = 2, .bits = 2, .paletteEntries = 4};
  badDepth.pixels = randomBytes(8, random);
  add("two-bit", badDepth);
  BitmapSpec badCompression{.width = 2, .height = 2, .bits = 24, .compression = 1};
  badCompression.pixels = randomBytes(16, random);
  add("24-bit-run-length", badCompression);
  BitmapSpec alphaFields{.infoSize = 108, .width = 2, .height = 2, .bits = 32, .compression = 6,
                         .masks = {0xFF0000, 0xFF00, 0xFF, 0xFF000000}};
  alphaFields.pixels = randomBytes(16, random);
  add("alpha-bitfields-6", alphaFields);
  return out;
}

// How much of a result to compare: where the old reader left pixels it never
// set (Qt wrote such files into a new image of its own, whose memory it did
// not clear), only the answer and the size.
enum class Compare { everything, answerAndSize };

// 32 bits, no compression, alpha mask 0xFF000000 in a 108- or 124-byte header:
// Qt read those into a new image and left rows the file lacks unset.
bool readIntoUnclearedImage(const Bytes& bytes) {
  if (bytes.size() < 14 + 56) return false;
  const auto le32 = [&](size_t at) {
    return bytes[at] | (bytes[at + 1] << 8) | (bytes[at + 2] << 16) | (uint32_t{bytes[at + 3]} << 24);
  };
  const uint32_t infoSize = le32(14);
  return (infoSize == 108 || infoSize == 124) && (bytes[28] | (bytes[29] << 8)) == 32 && le32(30) == 0 &&
         le32(14 + 52) == 0xFF000000u;
}

// True when every pixel is the top left one's: a picture that holds none of
// its file's pixels.
bool uniform(const Picture& picture) {
  for (int32_t y = 0; y < picture.height(); ++y) {
    for (int32_t x = 0; x < picture.width(); ++x) {
      if (!(fixtures::pixelAt(picture, x, y) == fixtures::pixelAt(picture, 0, 0))) return false;
    }
  }
  return true;
}

// Our decoder and Qt's reader on the same bytes: same answer, same size and
// depth, same colour in every pixel. Where Qt made a picture without any of
// the file's pixels, ours refuses the file instead (where Qt left rows unset,
// there is no telling: the refusal stands).
std::string compareWithQt(const Bytes& bytes, Compare compare = Compare::everything) {
  Picture ours;
  const Status ourStatus = decodeBitmapFile(bytes.data(), bytes.size(), ours);
  const bool ourOk = ourStatus.ok();
  // Qt reads through the file's descriptor: a file with one, in memory.
  const int descriptor = memfd_create("bitmap", MFD_CLOEXEC);
  std::FILE* memory = descriptor >= 0 ? fdopen(descriptor, "w+b") : nullptr;
  if (memory == nullptr) return "no memory file";
  const bool written = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), memory) == bytes.size();
  std::fflush(memory);
  Picture theirs;
  const bool theirOk = written && bytes.size() >= 2 && readBmpThroughQt(memory, theirs);
  std::fclose(memory);
  if (!ourOk && theirOk && ourStatus.message() == "beschädigt (BMP: keine Bilddaten)") {
    return compare == Compare::answerAndSize || uniform(theirs) ? "" : "ours refused as without pixels, Qt's has pixels";
  }
  if (ourOk != theirOk) return std::string("ours ") + (ourOk ? "read" : "refused") + ", Qt's " + (theirOk ? "read" : "refused");
  if (!ourOk) return "";
  if (ours.width() != theirs.width() || ours.height() != theirs.height()) return "size differs";
  // The old reader took the depth from the first 30 bytes, and files shorter
  // than that came out 24-bit whatever they said (all black either way).
  if (ours.bitsPerPixel() != theirs.bitsPerPixel() && bytes.size() >= 30) return "depth differs";
  if (compare == Compare::answerAndSize) return "";
  for (int32_t y = 0; y < ours.height(); ++y) {
    for (int32_t x = 0; x < ours.width(); ++x) {
      if (!(fixtures::pixelAt(ours, x, y) == fixtures::pixelAt(theirs, x, y))) {
        const auto o = fixtures::pixelAt(ours, x, y);
        const auto t = fixtures::pixelAt(theirs, x, y);
        char text[160];
        std::snprintf(text, sizeof text, "pixel %d,%d: ours %d,%d,%d, Qt's %d,%d,%d", x, y, o.r, o.g, o.b, t.r, t.g,
                      t.b);
        return text;
      }
    }
  }
  return "";
}

Bytes fileBytes(const fs::path& path) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  Bytes out;
  if (file != nullptr) {
    readRestOfFile(file, out);
    std::fclose(file);
  }
  return out;
}

// The variants 5 pixels wide (odd, and short of a whole byte in 1- and
// 4-bit rows) and those of no particular size: enough to cut and damage.
std::vector<std::pair<std::string, Bytes>> variantsToDamage() {
  std::vector<std::pair<std::string, Bytes>> out;
  for (auto& variant : bitmapVariants()) {
    const std::string& name = variant.first;
    if (name.find("-5x") != std::string::npos || name.find('x') == std::string::npos) out.push_back(std::move(variant));
  }
  return out;
}

TEST(BitmapPixels, EveryVariantMatchesQtsReader) {
  for (const auto& [name, bytes] : bitmapVariants()) {
    EXPECT_EQ(compareWithQt(bytes), "") << name;
  }
}

TEST(BitmapPixels, EveryCutOfEveryVariantMatchesQtsReader) {
  // A file may end anywhere: in the headers, the palette, a row or a run.
  // Where a run's value byte is missing Qt repeated a value it never read,
  // so cut run-length files are held to the answer and size only.
  for (const auto& [name, bytes] : variantsToDamage()) {
    const bool runLength = name.rfind("run-length", 0) == 0;
    const Compare compare = runLength || readIntoUnclearedImage(bytes) ? Compare::answerAndSize : Compare::everything;
    for (size_t length = 0; length < bytes.size(); ++length) {
      const std::string difference =
          compareWithQt(Bytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(length)), compare);
      if (!difference.empty()) {
        ADD_FAILURE() << name << " cut to " << length << " bytes: " << difference;
        break;
      }
    }
  }
}

TEST(BitmapPixels, DamagedHeadersMatchQtsReader) {
  // Each header byte of each variant set to values that move sides, depths,
  // counts and offsets to their edges. Not the info header's size: Qt read a
  // file of an unknown size from wherever that size pointed, a layout no
  // writer makes, and this decoder reads such a file as the old header.
  for (const auto& [name, bytes] : variantsToDamage()) {
    const Compare compare = readIntoUnclearedImage(bytes) ? Compare::answerAndSize : Compare::everything;
    const size_t headerEnd = std::min<size_t>(bytes.size(), 14 + 40 + 16);
    for (size_t at = 2; at < headerEnd; ++at) {
      if (at >= 14 && at < 18) continue;
      for (const uint8_t value : {0x00, 0x01, 0x7F, 0x80, 0xFF}) {
        Bytes damaged = bytes;
        damaged[at] = value;
        const std::string difference = compareWithQt(damaged, compare);
        if (!difference.empty()) ADD_FAILURE() << name << " byte " << at << " = " << int{value} << ": " << difference;
      }
    }
  }
}

TEST(BitmapPixels, PublicBmpSetAndBadFilesMatchQtsReader) {
  std::vector<fs::path> files;
  const fs::path bmpJs = fs::path(TEXTORIL_TESTDATA_DIR) / "bmp-js" / "package" / "test";
  if (fs::is_directory(bmpJs)) {
    for (const auto& entry : fs::directory_iterator(bmpJs)) {
      if (entry.path().extension() == ".bmp") files.push_back(entry.path());
    }
  }
  for (const auto& entry : fs::directory_iterator(TEXTORIL_BAD_FILES_DIR)) {
    const Bytes bytes = fileBytes(entry.path());
    if (bytes.size() >= 2 && bytes[0] == 'B' && bytes[1] == 'M') files.push_back(entry.path());
  }
  ASSERT_FALSE(files.empty());
  for (const fs::path& file : files) {
    EXPECT_EQ(compareWithQt(fileBytes(file)), "") << file.filename();
  }
}

// Icon images: ours from the directory entry against Qt's icon reader.
std::string compareIconWithQt(const Bytes& icon) {
  const size_t entry = 6;
  const size_t bytes = icon[entry + 8] | (icon[entry + 9] << 8) | (icon[entry + 10] << 16) | (size_t{icon[entry + 11]} << 24);
  const size_t offset = icon[entry + 12] | (icon[entry + 13] << 8);
  if (offset > icon.size() || bytes > icon.size() - offset) return "bad fixture";
  Picture ours;
  const IconEntrySize size{icon[entry], icon[entry + 1], icon[entry + 6] | (icon[entry + 7] << 8)};
  const bool ourOk = decodeIconBitmap(&icon[offset], bytes, size, ours);
  Picture theirs;
  const bool theirOk = readIconBitmapThroughQt(icon, entry, offset, bytes, theirs);
  if (ourOk != theirOk) return std::string("ours ") + (ourOk ? "read" : "refused") + ", Qt's " + (theirOk ? "read" : "refused");
  if (!ourOk) return "";
  if (ours.width() != theirs.width() || ours.height() != theirs.height()) return "size differs";
  for (int32_t y = 0; y < ours.height(); ++y) {
    for (int32_t x = 0; x < ours.width(); ++x) {
      const auto o = fixtures::pixelAt(ours, x, y);
      const auto t = fixtures::pixelAt(theirs, x, y);
      if (!(o == t) || fixtures::alphaAt(ours, x, y) != fixtures::alphaAt(theirs, x, y)) {
        char text[160];
        std::snprintf(text, sizeof text, "pixel %d,%d: ours %d,%d,%d,%d, Qt's %d,%d,%d,%d", x, y, o.r, o.g, o.b,
                      fixtures::alphaAt(ours, x, y), t.r, t.g, t.b, fixtures::alphaAt(theirs, x, y));
        return text;
      }
    }
  }
  return "";
}

// An icon of one bitmap image: 40-byte header (height doubled), palette,
// colour rows and mask rows, all from `random`.
Bytes makeBitmapIcon(uint8_t entryWidth, uint8_t entryHeight, int32_t width, int32_t height, uint16_t bits,
                     std::mt19937& random) {
  Bytes image;
  putLe(image, 40, 4);
  putLe(image, static_cast<uint32_t>(width), 4);
  putLe(image, static_cast<uint32_t>(height * 2), 4);
  putLe(image, 1, 2);
  putLe(image, bits, 2);
  for (int i = 0; i < 6; ++i) putLe(image, 0, 4);
  if (bits <= 8) {
    const Bytes palette = randomBytes(4u << bits, random);
    image.insert(image.end(), palette.begin(), palette.end());
  }
  const Bytes colours = randomBytes(rowBytes(width, bits) * static_cast<size_t>(height), random);
  image.insert(image.end(), colours.begin(), colours.end());
  const Bytes mask = randomBytes(rowBytes(width, 1) * static_cast<size_t>(height), random);
  image.insert(image.end(), mask.begin(), mask.end());
  Bytes icon{0, 0, 1, 0, 1, 0, entryWidth, entryHeight, 0, 0, 1, 0};
  putLe(icon, bits, 2);
  putLe(icon, static_cast<uint32_t>(image.size()), 4);
  putLe(icon, 22, 4);
  icon.insert(icon.end(), image.begin(), image.end());
  return icon;
}

TEST(BitmapPixels, IconBitmapsMatchQtsIconReader) {
  std::mt19937 random(7);
  for (const uint16_t bits : {1, 4, 8, 16, 24, 32}) {
    for (const int32_t side : {1, 7, 16, 33}) {
      SCOPED_TRACE(std::to_string(bits) + " bits, side " + std::to_string(side));
      const uint8_t s = static_cast<uint8_t>(side);
      EXPECT_EQ(compareIconWithQt(makeBitmapIcon(s, s, side, side, bits, random)), "");
      // Sides 0 in the directory: the header's count.
      EXPECT_EQ(compareIconWithQt(makeBitmapIcon(0, 0, side, side, bits, random)), "");
      // A directory that claims smaller sides than the header: the directory's count.
      if (side > 1) {
        EXPECT_EQ(compareIconWithQt(makeBitmapIcon(static_cast<uint8_t>(s - 1), 1, side, side, bits, random)), "");
      }
    }
  }
  // Qt's own icon writer: 32 bits with every alpha value.
  QImage image(256, 16, QImage::Format_ARGB32);
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 256; ++x) image.setPixel(x, y, qRgba((x * 7 + y) & 0xFF, (y * 16 + x) & 0xFF, 255 - x, x));
  }
  QByteArray written;
  QBuffer buffer(&written);
  buffer.open(QIODevice::WriteOnly);
  ASSERT_TRUE(QImageWriter(&buffer, "ico").write(image));
  EXPECT_EQ(compareIconWithQt(Bytes(written.begin(), written.end())), "");
}

}  // namespace
}  // namespace textoril
