// textoril-convert --ramp font as a whole program: the ramp it prints, the
// text it writes with it, and the fixed ramps left as they were; --ramp shape
// in the font ramp's block.
#include <QColor>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/tool_run.h"

namespace {

using textoril::test::ToolRun;

// The tool's warnings go to the test's log.
ToolRun runTool(std::vector<std::string> arguments) {
  return textoril::test::runTool(std::move(arguments), {}, textoril::test::ToolErr::kInherit);
}

// A photo-like picture: a lit sphere on a shaded wall with some fine detail.
std::string writePhoto(const QTemporaryDir& dir) {
  QImage image(240, 180, QImage::Format_RGB32);
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      // The wall stays between 60 and 221: at x = 239 the slope adds 239 * 150 / 240 = 149 and the
      // checker of 7 by 5 pixels adds 0 or 12. With the shifts of -10 and +5 each channel keeps
      // within 0 to 255, which qRgb needs.
      const int wall = 60 + (x * 150) / image.width() + ((x / 7 + y / 5) % 2) * 12;
      image.setPixel(x, y, qRgb(wall, wall - 10, wall + 5));
    }
  }
  QPainter painter(&image);
  // The focal point lies up and left of the centre, so the highlight sits off centre and fades
  // from white to nearly black. The test that counts used characters relies on this wide range of
  // tones.
  QRadialGradient light(QPointF(100, 70), 70, QPointF(85, 55));
  light.setColorAt(0, Qt::white);
  light.setColorAt(1, QColor(20, 20, 30));
  painter.setBrush(light);
  painter.setPen(Qt::NoPen);
  painter.drawEllipse(QPointF(110, 90), 65, 65);
  // The painter outlives the drawing here, so it is ended by hand before the image is saved.
  painter.end();
  const std::string path = dir.filePath("photo.png").toStdString();
  image.save(QString::fromStdString(path));
  return path;
}

// A value whose line is missing from the output keeps its default, so a run that printed nothing
// parses to an empty table with zeros.
struct PrintedTable {
  std::map<int, double> advance;  // code -> px
  double maxAdvance = 0;
  int lineHeight = 0;
  double cellAspect = 0;
  std::vector<std::pair<int, double>> rampInk;  // code, share
  // One entry for each ramp line in printed order; rampAdvance grows in step with it, so the same
  // index in both means the same character.
  std::vector<double> rampAdvance;
  // Stays true when there are no ramp lines at all, so the number of levels has to be checked as
  // well.
  bool rampAfterTable = true;
};

// Sorts the lines by their first word: a known name fills its field, a leading digit makes a row
// of the width table, and other lines are skipped. A row "65 8.5" would set advance[65] to 8.5.
PrintedTable parseTable(const std::string& text) {
  PrintedTable table;
  std::istringstream lines(text);
  std::string line;
  bool tableEnded = false;
  while (std::getline(lines, line)) {
    std::istringstream words(line);
    std::string first;
    words >> first;
    if (first == "maxAdvance") words >> table.maxAdvance;
    else if (first == "lineHeight") words >> table.lineHeight;
    else if (first == "cellAspect") words >> table.cellAspect, tableEnded = true;
    else if (first == "ramp") {
      int code = 0;
      double share = 0, advance = 0;
      words >> code >> share >> advance;
      table.rampInk.emplace_back(code, share);
      table.rampAdvance.push_back(advance);
      // The cellAspect line counts as the end of the table. A single ramp line before it turns the
      // flag false for good.
      table.rampAfterTable = table.rampAfterTable && tableEnded;
    } else if (!first.empty() && std::isdigit(static_cast<unsigned char>(first[0]))) {
      double advance = 0;
      words >> advance;
      table.advance[std::stoi(first)] = advance;
    }
  }
  return table;
}

TEST(FontRampConvert, GlyphWidthsPrintTheRampAfterTheNarrowedTable) {
  struct Case {
    std::vector<std::string> options;
    // The character expected as the last ramp level, the one with the least ink.
    int blankCode;
  };
  const Case cases[] = {
      {{"--preset", "schuelervz"}, '_'},
      {{"--preset", "best"}, 0xA0},
      {{"--font", "DejaVu Sans", "--points", "9"}, ' '},
      {{"--font", "DejaVu Sans", "--points", "9", "--charset", "letters", "--bold"}, ' '},
  };
  for (const Case& c : cases) {
    std::vector<std::string> arguments = c.options;
    arguments.insert(arguments.end(), {"--glyph-widths", "--ramp", "font"});
    const ToolRun run = runTool(arguments);
    SCOPED_TRACE(arguments[1]);
    ASSERT_EQ(run.exitCode, 0);
    const PrintedTable table = parseTable(run.out);
    // All 256 codes must be present, or the lookups with at() below could throw instead of failing
    // with a message.
    ASSERT_EQ(table.advance.size(), 256u);
    ASSERT_GE(table.rampInk.size(), 16u);
    ASSERT_LE(table.rampInk.size(), 24u);
    EXPECT_TRUE(table.rampAfterTable);
    EXPECT_EQ(table.rampInk.back().first, c.blankCode);
    double widest = 0;
    for (size_t i = 0; i < table.rampInk.size(); ++i) {
      const int code = table.rampInk[i].first;
      // Exact comparison works because both numbers are read from printed text: the same digits
      // give the same double.
      EXPECT_EQ(table.rampAdvance[i], table.advance.at(code)) << "code " << code;
      if (i > 0) {
        // Ink may only fall or stay equal along the ramp, so it runs from the darkest character to
        // the blank.
        EXPECT_LE(table.rampInk[i].second, table.rampInk[i - 1].second) << "code " << code;
      }
      widest = std::max(widest, table.advance.at(code));
    }
    // The cells come from the ramp and the blank only.
    EXPECT_EQ(table.maxAdvance, widest);
    EXPECT_NEAR(table.cellAspect, widest / table.lineHeight, 1e-6);
    double widestOfAll = 0;
    for (const auto& [code, advance] : table.advance) widestOfAll = std::max(widestOfAll, advance);
    // Strictly less: some glyph outside the ramp must be wider, which shows that the ramp really
    // narrowed the cells.
    EXPECT_LT(table.maxAdvance, widestOfAll);
  }
  // The fixed ramps print no ramp.
  const ToolRun fixed = runTool({"--glyph-widths", "--ramp", "fixed"});
  // Without this check a failed run with empty output would pass as one that prints no ramp.
  ASSERT_EQ(fixed.exitCode, 0);
  EXPECT_TRUE(parseTable(fixed.out).rampInk.empty());
}

std::vector<std::string> textLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  // For "ab\r\nc\r\n" the ends are found at 2 and 5, giving "ab" and "c", and start finishes at 7,
  // the text's size. A tail without a line end is not returned, but leaves start short of the
  // size.
  for (size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2) {
    lines.push_back(text.substr(start, end - start));
  }
  // A non-fatal check, since gtest's ASSERT macros cannot be used in a function that returns a
  // value.
  EXPECT_EQ(start, text.size()) << "text ends with a line end";
  return lines;
}

TEST(FontRampConvert, TextUsesTheRampAlikeForAnyWorkerCount) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const std::string photo = writePhoto(dir);
  for (const std::string preset : {"schuelervz", "best"}) {
    SCOPED_TRACE(preset);
    const PrintedTable table = parseTable(runTool({"--preset", preset, "--glyph-widths", "--ramp", "font"}).out);
    std::set<char> allowed;
    // Codes above 127 may turn negative as char. The output's characters are stored as char too,
    // so both sets still agree on 0xA0.
    for (const auto& level : table.rampInk) allowed.insert(static_cast<char>(level.first));

    const ToolRun one = runTool({"--preset", preset, "--ramp", "font", "--no-trim", "--workers", "1", photo});
    const ToolRun three = runTool({"--preset", preset, "--ramp", "font", "--no-trim", "--workers", "3", photo});
    ASSERT_EQ(one.exitCode, 0);
    ASSERT_EQ(three.exitCode, 0);
    EXPECT_EQ(one.out, three.out);

    const std::vector<std::string> lines = textLines(one.out);
    ASSERT_FALSE(lines.empty());
    std::set<char> used;
    for (const std::string& line : lines) {
      used.insert(line.begin(), line.end());
    }
    for (const char c : used) EXPECT_TRUE(allowed.count(c)) << "code " << int(static_cast<unsigned char>(c));
    // A picture with a full range of tones uses most of the ramp.
    EXPECT_GE(used.size() * 4, allowed.size() * 3);

    // Narrow cells: the same columns as the fixed ramps (the size decides
    // them), but each line stands for more of the picture's height.
    const ToolRun fixed = runTool({"--preset", preset, "--no-trim", photo});
    ASSERT_EQ(fixed.exitCode, 0);
    const std::vector<std::string> fixedLines = textLines(fixed.out);
    EXPECT_LT(lines.size(), fixedLines.size());
  }
}

TEST(FontRampConvert, TheFixedRampsKeepTheirBytes) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const std::string photo = writePhoto(dir);
  // The empty list tests the tool's defaults. The first element spells out its type because nested
  // braces alone give the loop nothing to deduce from.
  for (const std::vector<std::string>& options :
       {std::vector<std::string>{}, {"--preset", "schuelervz"}, {"--preset", "best", "--no-trim"}}) {
    std::vector<std::string> plain = options;
    plain.push_back(photo);
    std::vector<std::string> fixed = options;
    fixed.insert(fixed.end(), {"--ramp", "fixed", photo});
    std::vector<std::string> fontThenFixed = options;
    // The last --ramp given must win, and the form with an equals sign must be read like the one
    // with a separate value.
    fontThenFixed.insert(fontThenFixed.end(), {"--ramp", "font", "--ramp=fixed", photo});
    const ToolRun expected = runTool(plain);
    ASSERT_EQ(expected.exitCode, 0);
    EXPECT_EQ(runTool(fixed).out, expected.out);
    EXPECT_EQ(runTool(fontThenFixed).out, expected.out);
    std::vector<std::string> font = options;
    font.insert(font.end(), {"--ramp", "font", photo});
    // Shows that the option changes the text for this photo; otherwise the equalities above would
    // prove little.
    EXPECT_NE(runTool(font).out, expected.out);
  }
}

}  // namespace

// --ramp shape through the whole program: the block of --ramp font (as many
// lines, as wide within half the widest glyph), the same bytes for any
// worker count, and the PNG drawn from it as tall as the font ramp's.
TEST(FontRampConvert, ShapeLayoutFillsTheFontRampsBlockAlikeForAnyWorkerCount) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const std::string photo = writePhoto(dir);
  for (const std::vector<std::string>& options :
       {std::vector<std::string>{"--preset", "schuelervz"}, {"--font", "DejaVu Sans", "--points", "9"}}) {
    SCOPED_TRACE(options[1]);
    // Puts the case's font options first and the call's own after them, so the photo stays the
    // last argument.
    auto with = [&](std::vector<std::string> more) {
      std::vector<std::string> arguments = options;
      arguments.insert(arguments.end(), more.begin(), more.end());
      return runTool(arguments);
    };
    const PrintedTable table = parseTable(with({"--glyph-widths", "--ramp", "shape"}).out);
    EXPECT_EQ(table.maxAdvance, parseTable(with({"--glyph-widths", "--ramp", "font"}).out).maxAdvance);
    const ToolRun one = with({"--ramp", "shape", "--no-trim", "--workers", "1", photo});
    const ToolRun three = with({"--ramp", "shape", "--no-trim", "--workers", "3", photo});
    const ToolRun font = with({"--ramp", "font", "--no-trim", photo});
    ASSERT_EQ(one.exitCode, 0);
    ASSERT_EQ(three.exitCode, 0);
    ASSERT_EQ(font.exitCode, 0);
    EXPECT_EQ(one.out, three.out);
    const std::vector<std::string> lines = textLines(one.out);
    const std::vector<std::string> fontLines = textLines(font.out);
    ASSERT_EQ(lines.size(), fontLines.size());
    // The widest glyph that the shape text really uses. It may differ from maxAdvance, which is
    // the same as the font ramp's.
    double widest = 0;
    for (const std::string& line : lines) {
      // The cast matters where char is signed: 0xA0 would otherwise be looked up as -96, and at()
      // would throw.
      for (const char c : line) widest = std::max(widest, table.advance.at(static_cast<unsigned char>(c)));
    }
    // The font ramp's untrimmed lines all reach its block width (less than one cell over).
    double fontWidest = 0;
    for (const std::string& line : fontLines) {
      double sum = 0;
      for (const char c : line) sum += table.advance.at(static_cast<unsigned char>(c));
      fontWidest = std::max(fontWidest, sum);
    }
    for (const std::string& line : lines) {
      double sum = 0;
      for (const char c : line) sum += table.advance.at(static_cast<unsigned char>(c));
      // The slack adds up the font block's overshoot of up to one cell, half the widest glyph for
      // the shape line's own end, and one pixel. With a cell of 8 px and a widest glyph of 12 px
      // that is 8 + 6 + 1 = 15 px.
      EXPECT_NEAR(sum, fontWidest, table.maxAdvance + widest / 2 + 1) << line;
    }
    const std::string shapePng = dir.filePath("shape.png").toStdString();
    const std::string fontPng = dir.filePath("font.png").toStdString();
    ASSERT_EQ(with({"--ramp", "shape", "--png", shapePng, photo}).exitCode, 0);
    ASSERT_EQ(with({"--ramp", "font", "--png", fontPng, photo}).exitCode, 0);
    const QImage shapeImage(QString::fromStdString(shapePng));
    const QImage fontImage(QString::fromStdString(fontPng));
    ASSERT_FALSE(shapeImage.isNull());
    // A font picture that could not be read has height 0 and so fails here too, as the shape
    // picture is known to be loaded.
    EXPECT_EQ(shapeImage.height(), fontImage.height());
  }
}
