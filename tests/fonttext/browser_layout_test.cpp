// Lays Windows-1252 text out in a real browser (headless Chromium), styled as
// the HTML export styles it, and compares every line's width with the sum of
// the advances FontFace measured, and the block's height with rows × line
// height. Run under the desktop's fontconfig set-up, and once more under a
// file that forces full hinting (both for us and for the browser).
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "engine/glyph_width_table.h"
#include "engine/line_renderer.h"
#include "fonttext/font_face.h"
#include "fonttext/font_ramp.h"
#include "fonttext/freetype_text_measurer.h"
#include "fonttext/windows1252_code_points.h"
#include "tests/fonttext/expected_settings.h"

namespace textoril {
namespace {

struct Block {
  FontRequest request;
  std::unique_ptr<FontFace> face;
  std::string resolvedFamily;
  std::vector<std::string> lines;  // Windows-1252
  // Font ramp text: its first lines are untrimmed and must keep the
  // picture's right edge, within one narrowed cell.
  size_t untrimmedLines = 0;
  double cellWidth = 0;  // px
};

// Codes a browser draws as a glyph of their own: no control codes, none of
// the five undefined codes, and not the soft hyphen (invisible unless the line
// breaks there).
std::vector<uint8_t> printableCodes() {
  std::vector<uint8_t> codes;
  for (int code = 32; code < 256; ++code) {
    const char32_t cp = windows1252CodePoint(static_cast<uint8_t>(code));
    if (cp == 0x7F || (cp >= 0x80 && cp <= 0x9F) || cp == 0xAD) continue;
    codes.push_back(static_cast<uint8_t>(code));
  }
  return codes;
}

std::vector<std::string> testLines(unsigned seed) {
  const std::vector<uint8_t> codes = printableCodes();
  std::vector<std::string> lines;
  lines.emplace_back(codes.begin(), codes.end());
  // Each glyph forty times: a single advance off by 1/80 px shows as half a
  // pixel here.
  for (const uint8_t code : codes) lines.emplace_back(40, static_cast<char>(code));
  lines.emplace_back();  // an empty line is 0 wide and still a row
  // Long lines as a conversion writes them: runs of ramp characters, blanks
  // at either end.
  std::mt19937 random(seed);
  for (int i = 0; i < 12; ++i) {
    std::string line;
    const size_t length = std::uniform_int_distribution<size_t>(1, 3000)(random);
    while (line.size() < length) {
      const uint8_t code = codes[std::uniform_int_distribution<size_t>(0, codes.size() - 1)(random)];
      line.append(std::uniform_int_distribution<size_t>(1, 6)(random), static_cast<char>(code));
    }
    line.resize(length);
    if (i % 3 == 0) line = "   " + line + "   ";
    if (i % 3 == 1) line = "\xA0\xA0" + line + "\xA0\xA0";
    lines.push_back(line);
  }
  // One very long line: no drift over ten thousand glyphs.
  std::string longLine;
  while (longLine.size() < 10000) {
    longLine.push_back(static_cast<char>(codes[std::uniform_int_distribution<size_t>(0, codes.size() - 1)(random)]));
  }
  lines.push_back(longLine);
  return lines;
}

// A photo-like grid: a lit disc on a shaded, textured wall, light edges that
// trimming cuts, one row all white.
PixelGrid photoGrid(int32_t width, int32_t height) {
  PixelGrid grid{width, height, {}};
  std::mt19937 random(7);
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      const double dx = x - width * 0.45, dy = (y - height * 0.5) * 2.0;
      const double r = std::sqrt(dx * dx + dy * dy) / (width * 0.3);
      double grey = r < 1.0 ? 240.0 * (1.0 - r) + 10.0 : 40.0 + 200.0 * x / width;
      grey += std::uniform_int_distribution<int>(-25, 25)(random);
      if (x > width * 0.9 || y == height / 3) grey = 255;
      const auto v = static_cast<uint32_t>(std::clamp(grey, 0.0, 255.0));
      grid.pixels.push_back(v | v << 8 | v << 16);
    }
  }
  return grid;
}

// The text --ramp font writes for the grid in this face: the ramp measured
// from the face, the cells narrowed to it.
std::vector<std::string> fontRampLines(const FontFace& face, int32_t charsetChoice, int32_t blankChoice,
                                       double& cellWidth) {
  FreeTypeTextMeasurer measurer(&face);
  const FontRamp ramp = buildFontRamp(face, buildGlyphWidthTable(measurer), charsetChoice, blankChoice);
  cellWidth = static_cast<double>(ramp.narrowTable.maxAdvance) / kAdvanceUnitsPerPixel;
  const PixelGrid grid = photoGrid(300, 40);
  std::vector<std::string> lines;
  for (const bool trim : {false, true}) {
    ConversionSettings settings;
    settings.charsetChoice = charsetChoice;
    settings.blankChoice = blankChoice;
    settings.trim = trim;
    settings.inkRamp = ramp.built.ramp;
    const LineRenderer renderer(ramp.narrowTable, settings);
    for (int32_t row = 0; row < grid.height; ++row) {
      std::string text;
      renderer.renderRow(grid, row, text);
      lines.push_back(text.substr(0, text.size() - 2));  // without "\r\n"
    }
  }
  return lines;
}

void appendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

std::string escapedUtf8(const std::string& windows1252) {
  std::string out;
  for (const char byte : windows1252) {
    switch (byte) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      default: appendUtf8(out, windows1252CodePoint(static_cast<uint8_t>(byte)));
    }
  }
  return out;
}

// A CSS string in single quotes, to sit inside a double-quoted attribute.
std::string cssString(const std::string& text) {
  std::string out = "'";
  for (const char c : text) {
    if (c == '"') {
      out += "&quot;";
      continue;
    }
    if (c == '\'' || c == '\\') out.push_back('\\');
    out.push_back(c);
  }
  return out + "'";
}

// A page in the export's styling; its script writes, per block, the height of
// the <pre> and the width of every line into an <output> element.
std::string pageFor(const std::vector<Block>& blocks) {
  std::ostringstream page;
  page << "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>lines</title></head><body>\n";
  for (size_t b = 0; b < blocks.size(); ++b) {
    const Block& block = blocks[b];
    page << "<pre class=\"measured\" style=\"font-family: " << cssString(block.request.family) << ", "
         << cssString(block.resolvedFamily) << "; font-size: " << block.request.pixelSize
         << "px; font-weight: " << block.request.weight
         << "; font-style: " << (block.request.italic ? "italic" : "normal")
         << "; line-height: " << block.face->lineHeight()
         << "px; white-space: pre; margin: 0; font-kerning: none; font-variant-ligatures: none; "
            "letter-spacing: 0; word-spacing: 0\">";
    for (size_t i = 0; i < block.lines.size(); ++i) page << escapedUtf8(block.lines[i]) << "\r\n";
    page << "</pre>\n";
  }
  page << R"(<script>
const report = [];
for (const pre of document.querySelectorAll('pre.measured')) {
  pre.normalize();
  const node = pre.firstChild;
  const text = node.data;
  const widths = [];
  let start = 0;
  while (start < text.length) {
    let end = text.indexOf('\n', start);
    if (end < 0) end = text.length;
    const range = document.createRange();
    range.setStart(node, start);
    range.setEnd(node, end);
    widths.push(end > start ? range.getBoundingClientRect().width : 0);
    start = end + 1;
  }
  report.push('block ' + pre.getBoundingClientRect().height + ' ' + widths.join(' '));
}
for (const pre of document.querySelectorAll('pre.measured')) pre.remove();
const out = document.createElement('output');
out.id = 'result';
out.textContent = report.join('\n');
document.body.appendChild(out);
</script></body></html>
)";
  return page.str();
}

struct Measured {
  double height = 0;
  std::vector<double> widths;
};

// Runs the browser; empty with a message on failure.
std::vector<Measured> layOut(const std::string& page, std::string& error) {
  const auto dir = std::filesystem::temp_directory_path() / ("textoril-browser-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const auto file = dir / "lines.html";
  std::ofstream(file, std::ios::binary) << page;

  const std::string command = std::string(TEXTORIL_BROWSER_PAGE) + " dom " + file.string() + " 120";
  FILE* pipe = popen(command.c_str(), "r");
  std::string dom;
  if (pipe) {
    char buffer[65536];
    size_t n = 0;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) dom.append(buffer, n);
    const int status = pclose(pipe);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 2) error = "chromium is not installed; scripts/setup installs it";
    else if (WIFEXITED(status) && WEXITSTATUS(status) == 124) error = "chromium did not finish in time";
    else if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) error = "chromium failed: " + command;
  } else {
    error = "cannot run " + command;
  }
  std::filesystem::remove_all(dir);

  std::vector<Measured> result;
  if (!error.empty()) return result;
  const size_t open = dom.find("<output id=\"result\">");
  const size_t close = dom.find("</output>", open);
  if (open == std::string::npos || close == std::string::npos) {
    error = "the page's measurements are missing from the browser's DOM";
    return result;
  }
  std::istringstream lines(dom.substr(open, close - open).substr(std::string("<output id=\"result\">").size()));
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string tag;
    Measured measured;
    fields >> tag >> measured.height;
    double width = 0;
    while (fields >> width) measured.widths.push_back(width);
    result.push_back(measured);
  }
  return result;
}

TEST(BrowserLayout, EveryLineIsAsWideAsTheSumOfItsAdvances) {
  const auto forced = expectedSettings();
  const char* setUp = forced ? std::getenv("TEXTORIL_EXPECT_SETTINGS") : "desktop";
  std::vector<Block> blocks;
  const FontRequest requests[] = {
      {"Tahoma", 11, 400, false},
      {"Arial", 13, 400, false},
      {"DejaVu Sans", 12, 400, false},
      {"Arial", 13, 700, false},
      {"DejaVu Sans", 9, 400, true},
  };
  unsigned seed = 1;
  for (const FontRequest& request : requests) {
    const auto resolved = resolveFont(request);
    ASSERT_TRUE(resolved) << request.family;
    ASSERT_TRUE(resolved->familyFound) << request.family;
    if (forced) {
      ASSERT_TRUE(matches(*forced, resolved->settings)) << "the fontconfig file was not read";
    }
    Block block;
    block.request = request;
    block.resolvedFamily = resolved->family;
    block.face = FontFace::open(*resolved, request.pixelSize);
    ASSERT_TRUE(block.face) << request.family;
    block.lines = testLines(seed++);
    blocks.push_back(std::move(block));
  }

  // Text made with the font ramp: its narrowed cells change which glyphs a
  // line holds and how many, never their advances.
  const struct {
    FontRequest request;
    int32_t charsetChoice;
    int32_t blankChoice;
  } rampCases[] = {
      {{"Tahoma", 11, 400, false}, 0, 2},  // the SchuelerVZ settings
      {{"Arial", 13, 400, false}, 1, 1},   // the best-result settings
  };
  for (const auto& c : rampCases) {
    const auto resolved = resolveFont(c.request);
    ASSERT_TRUE(resolved) << c.request.family;
    Block block;
    block.request = c.request;
    block.resolvedFamily = resolved->family;
    block.face = FontFace::open(*resolved, c.request.pixelSize);
    ASSERT_TRUE(block.face) << c.request.family;
    block.lines = fontRampLines(*block.face, c.charsetChoice, c.blankChoice, block.cellWidth);
    block.untrimmedLines = block.lines.size() / 2;
    blocks.push_back(std::move(block));
  }

  std::string error;
  const std::vector<Measured> measured = layOut(pageFor(blocks), error);
  ASSERT_TRUE(error.empty()) << error;
  ASSERT_EQ(measured.size(), blocks.size());

  for (size_t b = 0; b < blocks.size(); ++b) {
    const Block& block = blocks[b];
    const std::string name = block.request.family + " " + std::to_string(static_cast<int>(block.request.pixelSize)) +
                             "px " + std::to_string(block.request.weight) + (block.request.italic ? " italic" : "") +
                             (b >= std::size(requests) ? " font ramp" : "");
    SCOPED_TRACE(name);
    ASSERT_EQ(measured[b].widths.size(), block.lines.size());
    EXPECT_EQ(measured[b].height, static_cast<double>(block.lines.size() * static_cast<size_t>(block.face->lineHeight())));

    double worst = 0;
    size_t worstLine = 0;
    for (size_t i = 0; i < block.lines.size(); ++i) {
      int64_t sum = 0;
      for (const char byte : block.lines[i]) sum += block.face->advance(static_cast<uint8_t>(byte));
      const double expected = static_cast<double>(sum) / kAdvanceUnitsPerPixel;
      const double difference = std::abs(measured[b].widths[i] - expected);
      if (difference > worst) {
        worst = difference;
        worstLine = i;
      }
      EXPECT_LE(difference, 0.5) << "line " << i << " (" << block.lines[i].size() << " glyphs): browser "
                                 << measured[b].widths[i] << " px, advances " << expected << " px";
    }
    if (block.untrimmedLines > 0) {
      const auto [narrowest, widest] = std::minmax_element(measured[b].widths.begin(),
                                                           measured[b].widths.begin() + block.untrimmedLines);
      EXPECT_LE(*widest - *narrowest, block.cellWidth + 1.0) << "untrimmed lines' spread";
    }
    std::printf("%-28s %-22s largest line difference %.4f px (line %zu, %zu glyphs)\n", name.c_str(), setUp,
                worst, worstLine, block.lines[worstLine].size());
  }
}

}  // namespace
}  // namespace textoril
