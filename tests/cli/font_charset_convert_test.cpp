// textoril-convert --charset font as a whole program: UTF-8 in every output,
// the fixed ramp refused, the table one line per character, and the
// characters of the text those of the table.
#include <QImage>
#include <QPainter>
#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/file_bytes.h"
#include "tests/support/tool_run.h"

namespace {

using textoril::test::ToolRun;

// Passes an empty environment list and lets standard error through, so the tests below judge a run
// by its exit code and standard output alone.
ToolRun runTool(std::vector<std::string> arguments) {
  return textoril::test::runTool(std::move(arguments), {}, textoril::test::ToolErr::kInherit);
}

// Black on the left, a grey ramp across, white on the right.
std::string writePicture(const QTemporaryDir& dir) {
  QImage image(160, 90, QImage::Format_RGB32);
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      // Multiplying before dividing keeps the ramp in whole numbers: x = 80 gives 50 * 255 / 100 =
      // 127, while 50 / 100 first would give 0. The ramp runs from 0 at x = 30 to 252 at x = 129,
      // and 255 starts at x = 130.
      const int grey = x < 30 ? 0 : x >= 130 ? 255 : (x - 30) * 255 / 100;
      image.setPixel(x, y, qRgb(grey, grey, grey));
    }
  }
  const std::string path = dir.filePath("ramp.png").toStdString();
  image.save(QString::fromStdString(path));
  return path;
}

using textoril::test::readFile;

// The code points of well-formed UTF-8, or nothing.
std::optional<std::u32string> decodeUtf8(const std::string& bytes) {
  const QString text = QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
  // fromUtf8 reports no error: it puts U+FFFD in place of malformed bytes. Encoding the result
  // again shows this, since a lone 0xFF would come back as three other bytes and the comparison
  // fails.
  if (text.toUtf8() != QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size()))) return std::nullopt;
  // QString holds UTF-16, so this joins surrogate pairs and gives one element per code point.
  return text.toStdU32String();
}

// "U+XXXX CHARACTER ADVANCE INK" lines of --glyph-widths: code point -> the character's UTF-8 as printed.
std::map<char32_t, std::string> characterLines(const std::string& table) {
  std::map<char32_t, std::string> lines;
  std::istringstream in(table);
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("U+", 0) != 0) continue;
    const size_t first = line.find(' ');
    // The fields are split from the end because the character may itself be a space. In "U+0020
    // 5 0" the inner search finds the space at 10, the outer one the space at 8, and with first =
    // 6 the character is the one at 7.
    const size_t last = line.rfind(' ', line.rfind(' ') - 1);
    const char32_t cp = static_cast<char32_t>(std::stoul(line.substr(2, first - 2), nullptr, 16));
    // A code point listed twice would take one entry, so the size of the map counts distinct
    // characters.
    lines[cp] = line.substr(first + 1, last - first - 1);
  }
  return lines;
}

const std::vector<std::string> kDejaVu = {"--font", "DejaVu Sans", "--points", "9", "--charset", "font"};

// Takes base by value, so kDejaVu stays unchanged for the next call. The additions go to the end,
// where a repeated option such as --ramp overrides an earlier one.
std::vector<std::string> with(std::vector<std::string> base, const std::vector<std::string>& more) {
  base.insert(base.end(), more.begin(), more.end());
  return base;
}

TEST(FontCharsetConvert, EveryOutputIsTheSameUtf8TextOfTheTablesCharacters) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const std::string picture = writePicture(dir);
  for (const char* ramp : {"font", "shape"}) {
    SCOPED_TRACE(ramp);
    const std::vector<std::string> options = with(kDejaVu, {"--ramp", ramp, "--width", "60"});
    const ToolRun table = runTool(with(options, {"--glyph-widths"}));
    ASSERT_EQ(table.exitCode, 0);
    const std::map<char32_t, std::string> characters = characterLines(table.out);
    ASSERT_GE(characters.size(), 16u);  // at least the ramp's levels
    for (const auto& [cp, printed] : characters) {
      const std::optional<std::u32string> decoded = decodeUtf8(printed);
      ASSERT_TRUE(decoded);
      // The printed field must be exactly one code point and the same one as its U+ number.
      EXPECT_EQ(*decoded, std::u32string(1, cp));
    }

    const ToolRun text = runTool(with(options, {picture}));
    ASSERT_EQ(text.exitCode, 0);
    const std::optional<std::u32string> decoded = decodeUtf8(text.out);
    ASSERT_TRUE(decoded) << "not UTF-8";
    size_t lines = 0;
    for (size_t i = 0; i < decoded->size(); ++i) {
      const char32_t c = (*decoded)[i];
      if (c == U'\r') {
        // Stops the test before the next line reads past the end when the text ends in a lone
        // carriage return.
        ASSERT_LT(i + 1, decoded->size());
        EXPECT_EQ((*decoded)[i + 1], U'\n');
        ++lines;
        // Steps over the line feed of the pair. A line feed without a carriage return before it is
        // not skipped and is looked up in the table like any other character.
        ++i;
        continue;
      }
      EXPECT_EQ(characters.count(c), 1u) << "U+" << std::hex << unsigned(c) << " is not in the table";
    }
    EXPECT_GT(lines, 5u);
    // Black asks for the font's full block.
    EXPECT_NE(decoded->find(U'\u2588'), std::u32string::npos);

    const std::string file = dir.filePath(QString("out-%1.txt").arg(ramp)).toStdString();
    ASSERT_EQ(runTool(with(options, {"-o", file, picture})).exitCode, 0);
    // The file must hold the same bytes as standard output, line ends included, and the next run
    // shows that --utf8 changes nothing for this charset.
    EXPECT_EQ(readFile(file), text.out);
    EXPECT_EQ(runTool(with(options, {"--utf8", picture})).out, text.out);
    const ToolRun page = runTool(with(options, {"--html", "--no-embed", picture}));
    ASSERT_EQ(page.exitCode, 0);
    std::string body = text.out;
    // The page is expected to have plain line feeds, so each carriage return before one is
    // removed. The position need not advance: after the erase it stands on the line feed, and the
    // search goes on from there.
    for (size_t at = 0; (at = body.find("\r\n", at)) != std::string::npos;) body.erase(at, 1);
    EXPECT_NE(page.out.find("\">\n" + body + "</pre>"), std::string::npos);
  }
}

TEST(FontCharsetConvert, TheFixedRampIsRefusedAndWithoutARampTheFontRampIsTaken) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const std::string picture = writePicture(dir);
  const ToolRun fixed = runTool(with(kDejaVu, {"--ramp", "fixed", picture}));
  EXPECT_EQ(fixed.exitCode, 2);
  // A refusal leaves standard output empty, so no part of a picture comes before the error.
  EXPECT_TRUE(fixed.out.empty());
  // A later --ramp overrides: fixed then font is fine.
  const ToolRun later = runTool(with(kDejaVu, {"--ramp", "fixed", "--ramp", "font", picture}));
  EXPECT_EQ(later.exitCode, 0);
  const ToolRun none = runTool(with(kDejaVu, {picture}));
  ASSERT_EQ(none.exitCode, 0);
  // Equal output shows both that the last --ramp wins and that leaving it out means the font ramp.
  EXPECT_EQ(none.out, later.out);
  EXPECT_EQ(runTool({"--charset", "all", picture}).exitCode, 2);
}

}  // namespace
