// The batch tool's HTML pages laid out by real browsers (headless Chromium and
// headless Firefox): every line of the page is as wide as the sum of the
// advances the tool prints with --glyph-widths, untrimmed lines stay within one
// widest glyph of each other, and each block is exactly rows x line height high. The picture is
// made here: gradients, shapes and noise, like a photo.
#include <gtest/gtest.h>
#include <png.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "fonttext/windows1252.h"
#include "tests/fonttext/line_width_page.h"

namespace {

using textoril::firefoxLineWidth;
using textoril::lineMeasuringScript;
using textoril::MeasuredBlock;
using textoril::parseLineWidthReport;

namespace fs = std::filesystem;

constexpr int64_t kUnitsPerPixel = 65536;  // as the first line of --glyph-widths says

struct ToolRun {
  int exitCode = -1;
  std::string out;
};

std::string quoted(const std::string& word) {
  std::string out = "'";
  for (const char c : word) {
    if (c == '\'') out += "'\\''";
    else out.push_back(c);
  }
  return out + "'";
}

ToolRun run(const std::string& command) {
  ToolRun result;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return result;
  char buffer[65536];
  for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) result.out.append(buffer, n);
  const int status = pclose(pipe);
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

ToolRun convert(const std::vector<std::string>& arguments) {
  std::string command = quoted(TEXTORIL_CONVERT_PATH);
  for (const std::string& argument : arguments) {
    command.push_back(' ');
    command.append(quoted(argument));
  }
  return run(command);
}

// Sky-like gradient, a lit disc, a dark box, a diagonal band, a bright haze
// at the right edge of the upper part (blanks there for trimming) and noise.
bool writePhotoLikePicture(const fs::path& path, int width, int height) {
  std::vector<uint8_t> rgb(static_cast<size_t>(width * height * 3));
  std::mt19937 random(7);
  std::normal_distribution<double> noise(0.0, 14.0);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      double r = 40 + 180.0 * y / height;
      double g = 70 + 120.0 * x / width;
      double b = 200 - 150.0 * y / height;
      const double dx = x - width * 0.3;
      const double dy = y - height * 0.35;
      const double disc = std::sqrt(dx * dx + dy * dy) / (height * 0.22);
      if (disc < 1.0) r = g = b = 255 - 90 * disc;
      if (x > width * 0.55 && x < width * 0.85 && y > height * 0.5 && y < height * 0.9) r = g = b = 25;
      if (std::abs((x - y * 1.3) - width * 0.1) < 12) r = g = b = 235;
      const bool haze = x > width * 0.7 && y < height * 0.45;
      if (haze) r = g = b = 255;
      const double n = haze ? 0.0 : noise(random);
      uint8_t* p = &rgb[static_cast<size_t>((y * width + x) * 3)];
      p[0] = static_cast<uint8_t>(std::clamp(r + n, 0.0, 255.0));
      p[1] = static_cast<uint8_t>(std::clamp(g + n, 0.0, 255.0));
      p[2] = static_cast<uint8_t>(std::clamp(b + n, 0.0, 255.0));
    }
  }
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(width);
  image.height = static_cast<png_uint_32>(height);
  image.format = PNG_FORMAT_RGB;
  return png_image_write_to_file(&image, path.c_str(), 0, rgb.data(), 0, nullptr) != 0;
}

// An advance as printed: an exact decimal in px, back to 1/65536 px.
int64_t unitsOf(const std::string& text) {
  const size_t dot = text.find('.');
  int64_t units = std::stoll(text.substr(0, dot)) * kUnitsPerPixel;
  if (dot == std::string::npos) return units;
  int64_t numerator = 0;
  int64_t power = 1;
  for (const char digit : text.substr(dot + 1)) {
    numerator = numerator * 10 + (digit - '0');
    power *= 10;
  }
  return units + numerator * kUnitsPerPixel / power;
}

struct Table {
  std::array<int64_t, 256> advance{};
  int64_t maxAdvance = 0;
  int lineHeight = 0;
  // In the font's repertoire ("U+XXXX CHARACTER ADVANCE INK" lines): a byte
  // of this test's own for each character, so rows stay byte strings.
  std::map<char32_t, uint8_t> byteOf;
};

// The table, skipping the ramp levels a measured ramp adds after it.
std::optional<Table> parseTable(const std::string& text) {
  std::istringstream lines(text);
  std::string line;
  if (!std::getline(lines, line) || line != "unit 1/65536 px") return std::nullopt;
  Table table;
  while (std::getline(lines, line)) {
    const size_t space = line.find(' ');
    const std::string key = line.substr(0, space);
    const std::string value = line.substr(space + 1);
    if (key == "maxAdvance") {
      table.maxAdvance = unitsOf(value);
    } else if (key == "lineHeight") {
      table.lineHeight = std::stoi(value);
    } else if (key.rfind("U+", 0) == 0) {
      // The character itself may be a space: the advance is the second word from the end.
      const size_t inkAt = line.rfind(' ');
      const size_t advanceAt = line.rfind(' ', inkAt - 1);
      const auto byte = static_cast<uint8_t>(table.byteOf.size() + 32);  // clear of the line ends
      table.byteOf[static_cast<char32_t>(std::stoul(key.substr(2), nullptr, 16))] = byte;
      table.advance[byte] = unitsOf(line.substr(advanceAt + 1, inkAt - advanceAt - 1));
    } else if (key != "cellAspect" && key != "ramp") {
      table.advance[static_cast<size_t>(std::stoi(key))] = unitsOf(value);
    }
  }
  return table;
}

// A character of a text: its Windows-1252 code, or the table's own byte for
// it in the font's repertoire (0 for one the table lacks).
char byteFor(char32_t cp, const Table& table) {
  if (!table.byteOf.empty()) {
    const auto found = table.byteOf.find(cp);
    return static_cast<char>(found == table.byteOf.end() ? 0 : found->second);
  }
  int code = static_cast<int>(cp);
  for (int candidate = 0x80; cp > 0xFF && candidate < 0xA0; ++candidate) {
    if (textoril::windows1252CodePoint(static_cast<uint8_t>(candidate)) == cp) code = candidate;
  }
  return static_cast<char>(code);
}

// UTF-8 at `i` to its code point; `i` moves past it.
char32_t nextCodePoint(const std::string& text, size_t& i) {
  const auto lead = static_cast<uint8_t>(text[i]);
  const size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
  char32_t cp = length == 1 ? lead : lead & (0x7F >> length);
  for (size_t k = 1; k < length && i + k < text.size(); ++k) cp = cp << 6 | (static_cast<uint8_t>(text[i + k]) & 0x3F);
  i += length;
  return cp;
}

// A text the tool wrote in the font's repertoire (UTF-8) as the table's bytes.
std::string bytesOfUtf8(const std::string& text, const Table& table) {
  std::string bytes;
  for (size_t i = 0; i < text.size();) {
    const char32_t cp = nextCodePoint(text, i);
    bytes.push_back(cp == '\r' || cp == '\n' ? static_cast<char>(cp) : byteFor(cp, table));
  }
  return bytes;
}

std::vector<std::string> rowsOf(const std::string& text) {
  std::vector<std::string> rows;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find("\r\n", start);
    if (end == std::string::npos) end = text.size();
    rows.push_back(text.substr(start, end - start));
    start = end + 2;
  }
  return rows;
}

// A row's width in 1/65536 px by the table.
int64_t rowSum(const std::string& row, const Table& table) {
  int64_t sum = 0;
  for (const char byte : row) sum += table.advance[static_cast<uint8_t>(byte)];
  return sum;
}

struct Setting {
  std::string name;
  std::vector<std::string> arguments;
  bool untrimmed;
  bool strikes;  // the font has bitmap strikes at this size (Debian's Tahoma)
  std::string size;  // the size position
  fs::path picture;
  bool carried = false;  // the page carries its font (else --no-embed: today's page)
  bool colour = false;   // --color: the glyphs coloured by their boxes' gradients
};

// A picture of the given size, converted at the given size position.
struct PictureAtSize {
  int width;
  int height;
  std::string size;
};

// 307 pixel columns: long lines of 400 to 600 glyphs.
const PictureAtSize kLongLines{480, 320, "80"};
// 77 pixel columns: lines of under 240 glyphs.
const PictureAtSize kShortLines{480, 320, "40"};
// A camera-sized photo at size position 15 (2.25 %): 96 pixel columns.
const PictureAtSize kCameraPhoto{4224, 3168, "15"};

// How the desktop is set up for this run: "desktop", or the name of the
// fontconfig file that forces a setting (hint_full).
std::string setUpName() {
  const char* forced = std::getenv("FONTCONFIG_FILE");
  return forced != nullptr ? fs::path(forced).stem().string() : "desktop";
}

// The tool's pages for every setting, gathered into one page with the
// measuring script, and what the table says each line is wide.
struct Pages {
  std::vector<Setting> settings;
  std::vector<Table> tables;
  std::vector<std::vector<int64_t>> sums;
  std::vector<std::vector<std::string>> rows;
  std::vector<std::vector<int>> boxes;  // inline boxes per row: 1, or the coloured boxes the row shows
  fs::path file;
};

// How many inline boxes each row of a page's <pre> is laid out in: one, and
// one more for every coloured box that starts on it.
std::vector<int> boxesPerRow(const std::string& page) {
  const size_t open = page.find('>', page.find("<pre "));
  const size_t close = page.find("</pre>");
  std::vector<int> boxes{1};
  for (size_t i = open + 2; i < close; ++i) {
    if (page[i] == '\n' && i + 1 < close) boxes.push_back(1);
    if (page.compare(i, 5, "<span") == 0) ++boxes.back();
  }
  return boxes;
}

// The rows of a page's <pre> in the table's bytes, its coloured boxes' tags taken out.
std::vector<std::string> rowsOfPage(const std::string& page, const Table& table) {
  const size_t open = page.find('>', page.find("<pre "));
  const size_t close = page.find("</pre>");
  std::string windows1252;
  for (size_t i = open + 2; i < close;) {  // past the line feed the parser swallows
    if (page[i] == '<') {
      i = page.find('>', i) + 1;
      continue;
    }
    if (page[i] == '&') {
      const size_t end = page.find(';', i);
      const std::string entity = page.substr(i, end + 1 - i);
      windows1252 += byteFor(entity == "&amp;" ? U'&' : entity == "&lt;" ? U'<' : entity == "&gt;" ? U'>' : entity == "&quot;" ? U'"' : U'\'', table);
      i = end + 1;
      continue;
    }
    const char32_t cp = nextCodePoint(page, i);
    if (cp == '\n') {
      windows1252 += "\r\n";
      continue;
    }
    windows1252.push_back(byteFor(cp, table));
  }
  return rowsOf(windows1252);
}

using FontChoice = std::tuple<std::string, std::vector<std::string>, bool>;
const std::vector<FontChoice>& browserFonts() {
  static const std::vector<FontChoice> fonts = {
      {"Tahoma 8, SchuelerVZ", {"--preset", "schuelervz"}, true},
      {"Arial 10, best result", {"--preset", "best"}, false},
      {"DejaVu Sans 9, spaces", {"--font", "DejaVu Sans", "--points", "9", "--blank", "space"}, false},
      // Shape layouts mix narrow and wide glyphs at every pen phase.
      {"Tahoma 8, shapes", {"--preset", "schuelervz", "--ramp", "shape"}, true},
      {"DejaVu Sans 9, shapes", {"--font", "DejaVu Sans", "--points", "9", "--ramp", "shape"}, false},
      // The font's own repertoire, in UTF-8: shades, blocks and letters of many scripts.
      {"Tahoma 8, all, shapes", {"--charset", "font", "--ramp", "shape"}, true},
      {"Arial 10, all", {"--font", "Arial", "--points", "10", "--charset", "font"}, false},
      {"DejaVu Sans 9, all, shapes", {"--font", "DejaVu Sans", "--points", "9", "--charset", "font", "--ramp", "shape"}, false},
  };
  return fonts;
}

fs::path pictureAt(const fs::path& dir, const PictureAtSize& at) {
  const fs::path picture = dir / ("photo-" + std::to_string(at.width) + "x" + std::to_string(at.height) + ".png");
  if (!fs::exists(picture)) {
    EXPECT_TRUE(writePhotoLikePicture(picture, at.width, at.height));
  }
  return picture;
}

std::string whereOf(const PictureAtSize& at) {
  return std::to_string(at.width) + "x" + std::to_string(at.height) + " at size " + at.size;
}

void makePages(const fs::path& dir, const std::string& setUp, Pages& pages);

// Fills `pages` (files under dir); fails the test on the way when the tool does.
void makePages(const fs::path& dir, const std::string& setUp, const std::vector<PictureAtSize>& sizes,
               Pages& pages) {
  for (const PictureAtSize& at : sizes) {
    const fs::path picture = pictureAt(dir, at);
    const std::string where = whereOf(at);
    for (const auto& [name, arguments, strikes] : browserFonts()) {
      pages.settings.push_back({name + ", " + where + ", untrimmed", arguments, true, strikes, at.size, picture});
      pages.settings.push_back({name + ", " + where + ", trimmed", arguments, false, strikes, at.size, picture});
    }
  }
  makePages(dir, setUp, pages);
}

// The pages of the settings already in `pages`.
void makePages(const fs::path& dir, const std::string& setUp, Pages& pages) {
  // The first page whole, with the other pages' blocks and the script added to its body.
  std::string page;
  for (const Setting& setting : pages.settings) {
    SCOPED_TRACE(setting.name);
    std::vector<std::string> common = setting.arguments;
    common.insert(common.end(), {"--size", setting.size});
    if (setting.untrimmed) common.push_back("--no-trim");
    std::vector<std::string> widthsCall = common;
    widthsCall.push_back("--glyph-widths");
    // A page that carries its font is made with the portable table, which --html prints.
    if (setting.carried) widthsCall.push_back("--html");
    const ToolRun widths = convert(widthsCall);
    ASSERT_EQ(widths.exitCode, 0);
    const std::optional<Table> table = parseTable(widths.out);
    ASSERT_TRUE(table);
    if (setUp == "hint_full" && !setting.carried) {
      // The tool read the file: under full hinting every advance is whole.
      for (const int64_t advance : table->advance) ASSERT_EQ(advance % kUnitsPerPixel, 0);
    }
    std::vector<std::string> textCall = common;
    textCall.push_back(setting.picture.string());
    const ToolRun text = convert(textCall);
    ASSERT_EQ(text.exitCode, 0);
    std::vector<std::string> htmlCall = common;
    htmlCall.push_back("--html");
    if (!setting.carried) htmlCall.push_back("--no-embed");
    if (setting.colour) htmlCall.push_back("--color");
    htmlCall.push_back(setting.picture.string());
    const ToolRun html = convert(htmlCall);
    ASSERT_EQ(html.exitCode, 0);
    ASSERT_EQ(html.out.find("@font-face") != std::string::npos, setting.carried);

    if (page.empty()) {
      page = html.out;
    } else {
      const size_t open = html.out.find("<pre ");
      const size_t close = html.out.find("</pre>");
      ASSERT_NE(open, std::string::npos);
      ASSERT_NE(close, std::string::npos);
      page.insert(page.find("</body>"), html.out.substr(open, close + 6 - open) + "\n");
      // The carried font's rule goes along with its block.
      const size_t style = html.out.find("<style>");
      if (style != std::string::npos) {
        const size_t styleEnd = html.out.find("</style>", style) + 8;
        page.insert(page.find("</head>"), html.out.substr(style, styleEnd - style) + "\n");
      }
    }
    pages.tables.push_back(*table);
    // The text of a page that carries its font is made with that font's
    // table, so the page itself gives the rows; today's page holds the same
    // text as the plain output.
    const std::string textBytes = table->byteOf.empty() ? text.out : bytesOfUtf8(text.out, *table);
    pages.rows.push_back(setting.carried || setting.colour ? rowsOfPage(html.out, *table) : rowsOf(textBytes));
    if (!setting.carried && !setting.colour) {
      EXPECT_EQ(rowsOfPage(html.out, *table), pages.rows.back()) << "the page and the text disagree";
    }
    // Every character of the text is one of the table's.
    for (const std::string& row : pages.rows.back()) ASSERT_EQ(row.find('\0'), std::string::npos);
    pages.boxes.push_back(boxesPerRow(html.out));
    std::vector<int64_t> sums;
    for (const std::string& row : pages.rows.back()) sums.push_back(rowSum(row, *table));
    pages.sums.push_back(sums);
  }
  const bool anyCarried = std::any_of(pages.settings.begin(), pages.settings.end(),
                                     [](const Setting& setting) { return setting.carried; });
  page.insert(page.find("</body>"), lineMeasuringScript("pre", anyCarried));
  pages.file = dir / "page.html";
  std::ofstream(pages.file, std::ios::binary) << page;
}

struct TempDir {
  fs::path path;
  explicit TempDir(const std::string& prefix)
      : path(fs::temp_directory_path() / (prefix + std::to_string(getpid()))) {
    fs::create_directories(path);
  }
  ~TempDir() { fs::remove_all(path); }
};

// One setting's lines against the table: the largest difference, the spread
// of the measured widths, the table's widest glyph and the expected height.
struct Figures {
  double worst = 0;
  double spread = 0;
  double maxAdvance = 0;
  double expectedHeight = 0;
};

Figures figuresOf(const Pages& pages, size_t s, const MeasuredBlock& measured) {
  Figures figures;
  double narrowest = 1e300;
  double widest = 0;
  for (size_t i = 0; i < pages.sums[s].size(); ++i) {
    const double expected = static_cast<double>(pages.sums[s][i]) / kUnitsPerPixel;
    figures.worst = std::max(figures.worst, std::abs(measured.widths[i] - expected));
    narrowest = std::min(narrowest, measured.widths[i]);
    widest = std::max(widest, measured.widths[i]);
  }
  figures.spread = widest - narrowest;
  figures.maxAdvance = static_cast<double>(pages.tables[s].maxAdvance) / kUnitsPerPixel;
  figures.expectedHeight = static_cast<double>(pages.sums[s].size()) * pages.tables[s].lineHeight;
  return figures;
}

void printFigures(const char* browser, const std::string& setUp, const Pages& pages, size_t s,
                  const MeasuredBlock& measured, const Figures& figures) {
  std::printf("%-8s %-10s %-44s %3zu lines: largest line error %.4f px, spread %.3f px (maxAdvance %.3f), "
              "block %.0f px (rows x lineHeight %.0f)\n",
              browser, setUp.c_str(), pages.settings[s].name.c_str(), pages.sums[s].size(), figures.worst,
              figures.spread, figures.maxAdvance, measured.height, figures.expectedHeight);
}

TEST(ConvertInBrowser, EveryLineOfThePageIsAsWideAsTheTableSays) {
  const std::string setUp = setUpName();
  const TempDir dir("textoril-convert-browser-");
  Pages pages;
  makePages(dir.path, setUp, {kLongLines, kCameraPhoto}, pages);
  if (HasFatalFailure()) return;

  const ToolRun browser = run(std::string(TEXTORIL_BROWSER_PAGE) + " dom " + quoted(pages.file.string()) + " 120");
  ASSERT_NE(browser.exitCode, 2) << "chromium is not installed; scripts/setup installs it";
  ASSERT_NE(browser.exitCode, textoril::kBrowserCannotReadFontSetUp) << browser.out;
  ASSERT_NE(browser.exitCode, 124) << "chromium did not finish in time";
  ASSERT_EQ(browser.exitCode, 0);
  const std::string tag = "<output id=\"result\">";
  const size_t open = browser.out.find(tag);
  const size_t close = browser.out.find("</output>", open);
  ASSERT_NE(open, std::string::npos) << "the page's measurements are missing from the browser's DOM";
  const std::vector<MeasuredBlock> measured =
      parseLineWidthReport(browser.out.substr(open + tag.size(), close - open - tag.size()));
  ASSERT_EQ(measured.size(), pages.settings.size());

  for (size_t s = 0; s < pages.settings.size(); ++s) {
    const Setting& setting = pages.settings[s];
    SCOPED_TRACE(setting.name);
    ASSERT_EQ(measured[s].widths.size(), pages.sums[s].size());
    for (size_t i = 0; i < pages.sums[s].size(); ++i) {
      const double expected = static_cast<double>(pages.sums[s][i]) / kUnitsPerPixel;
      const double width = measured[s].widths[i];
      EXPECT_LE(std::abs(width - expected), 1.0) << "line " << i << ": browser " << width << " px, table " << expected;
    }
    const Figures figures = figuresOf(pages, s, measured[s]);
    // A shape line ends within half its widest glyph of the block's width,
    // and that glyph may be wider than the cell.
    if (setting.untrimmed && setting.name.find("shapes") == std::string::npos) {
      EXPECT_LE(figures.spread, figures.maxAdvance + 1.0);
    }
    EXPECT_EQ(measured[s].height, figures.expectedHeight);
    printFigures("chromium", setUp, pages, s, measured[s], figures);
  }
  if (HasFailure()) {
    const std::string report =
        textoril::setUpReport(std::string(TEXTORIL_BROWSER_PAGE) + " dom PAGEFILE 120", "chromium", "chromium");
    ADD_FAILURE() << "how this browser's set-up differs from the table's rules:\n"
                  << (report.empty() ? "in no run of one code" : report);
  }
}

// The same pages in headless Firefox, and the same fonts once more at a
// smaller size. Firefox places each glyph at its advance rounded to 1/60 px,
// so a line of n glyphs may be up to n/120 px off the table's sum. The short
// lines (the camera photo at size 15 and the small picture at size 40, under
// 240 glyphs) are held to 2 px of the table. On the long lines (size 80, over
// 500 glyphs of a few ramp characters) that rounding alone takes Firefox more
// than 3 px away from Chromium, so no table can be within 1 px of one and 2 px
// of the other; those lines are held to Firefox's own arithmetic over the
// table's advances instead. Where a font's
// bitmap strike supplies advances under slight or no hinting, the table
// follows Chromium (the strike's whole pixels) while Firefox keeps the
// outline's advances: that difference is printed, and held only to staying
// near the table. Under full hinting both browsers take the hinted whole-pixel
// advances, strikes included, and every line is held to 1 px.
TEST(ConvertInFirefox, EveryLineOfThePageIsWithinReachOfTheTable) {
  const std::string setUp = setUpName();
  const TempDir dir("textoril-convert-firefox-");
  Pages pages;
  makePages(dir.path, setUp, {kLongLines, kShortLines, kCameraPhoto}, pages);
  if (HasFatalFailure()) return;

  const ToolRun browser = run("timeout --kill-after=5 140 " + quoted(TEXTORIL_FIREFOX_PAGE) + " 120 " +
                              quoted(pages.file.string()));
  ASSERT_NE(browser.exitCode, 2) << "firefox-esr is not installed; scripts/setup installs it";
  ASSERT_NE(browser.exitCode, 124) << "firefox did not finish in time";
  ASSERT_EQ(browser.exitCode, 0);
  ASSERT_EQ(browser.out.rfind("page 0\n", 0), 0u) << browser.out.substr(0, 200);
  const std::vector<MeasuredBlock> measured = parseLineWidthReport(browser.out);
  ASSERT_EQ(measured.size(), pages.settings.size());

  const bool wholePixels = setUp == "hint_full";
  for (size_t s = 0; s < pages.settings.size(); ++s) {
    const Setting& setting = pages.settings[s];
    const Table& table = pages.tables[s];
    SCOPED_TRACE(setting.name);
    ASSERT_EQ(measured[s].widths.size(), pages.sums[s].size());
    const bool shortLines = setting.size != kLongLines.size;
    double worstRounding = 0;  // against Firefox's 1/60 px arithmetic over the table's advances
    double worstGap = 0;       // Firefox's rounding of the exact advances against Chromium's exact sum
    for (size_t i = 0; i < pages.sums[s].size(); ++i) {
      const std::string& row = pages.rows[s][i];
      const double expected = static_cast<double>(pages.sums[s][i]) / kUnitsPerPixel;
      const double width = measured[s].widths[i];
      const double difference = std::abs(width - expected);
      std::ostringstream where;
      where << "line " << i << " (" << row.size() << " glyphs): firefox " << width << " px, table " << expected;
      if (wholePixels) {
        EXPECT_LE(difference, 1.0) << where.str();
      } else if (setting.strikes) {
        // Strike against outline advances: a few per cent apart at most. In
        // the font's repertoire the shape layout writes more of the narrow
        // characters and blanks whose strikes are furthest from their
        // outlines (Tahoma's blank: 3 px against 3.43 px): up to 12 % there.
        const double share = table.byteOf.empty() ? 0.1 : 0.13;
        EXPECT_LE(difference, share * expected + 1.0) << where.str();
      } else {
        const double rounded = firefoxLineWidth(table.advance, row);
        worstRounding = std::max(worstRounding, std::abs(width - rounded));
        worstGap = std::max(worstGap, std::abs(rounded - expected));
        EXPECT_NEAR(width, rounded, 0.05) << where.str();
        if (shortLines) {
          EXPECT_LE(difference, 2.0) << where.str();
        }
      }
    }
    const Figures figures = figuresOf(pages, s, measured[s]);
    EXPECT_EQ(measured[s].height, figures.expectedHeight);
    printFigures("firefox", setUp, pages, s, measured[s], figures);
    if (!wholePixels && !setting.strikes) {
      std::printf("%-8s %-10s %-44s against 1/60 px rounding of the table's advances: %.4f px; "
                  "that rounding alone moves a line up to %.3f px from Chromium's width\n",
                  "firefox", setUp.c_str(), setting.name.c_str(), worstRounding, worstGap);
    }
  }
}

// Pages that carry their font, each laid out under two font sets: the run's
// own, which has the page's font, and a private one holding a single font
// that is none of the pages' (DejaVu Serif), under the same rendering
// settings. The pages made without the font (--no-embed) ride along for the
// figures only: without the font they lose their shape.
struct FontSet {
  std::string name;
  std::string environment;  // "FONTCONFIG_FILE=... " before the browser's command, or nothing
};

// The fontconfig file of the set without the pages' fonts, in `dir`: the
// system's rules (those that add no font folder), the run's forced setting,
// and one folder with one font.
std::optional<FontSet> fontSetLackingThePagesFonts(const fs::path& dir) {
  const fs::path fonts = dir / "fonts";
  const fs::path cache = dir / "cache";
  fs::create_directories(fonts);
  fs::create_directories(cache);
  // The browser's sandboxed user may keep its cache here too.
  fs::permissions(cache, fs::perms::all);
  fs::copy_file("/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf", fonts / "DejaVuSerif.ttf",
                fs::copy_options::overwrite_existing);
  std::string conf = "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"urn:fontconfig:fonts.dtd\">\n<fontconfig>\n";
  conf += "  <dir>" + fonts.string() + "</dir>\n  <cachedir>" + cache.string() + "</cachedir>\n";
  std::vector<fs::path> rules;
  for (const auto& entry : fs::directory_iterator("/etc/fonts/conf.d")) rules.push_back(entry.path());
  std::sort(rules.begin(), rules.end());
  for (const fs::path& rule : rules) {
    std::ifstream in(rule);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (text.find("<dir") == std::string::npos) conf += "  <include ignore_missing=\"yes\">" + rule.string() + "</include>\n";
  }
  if (const char* forced = std::getenv("FONTCONFIG_FILE")) {
    std::ifstream in(forced);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t from = text.find("<match");
    const size_t to = text.rfind("</match>");
    if (from != std::string::npos && to != std::string::npos) conf += text.substr(from, to + 8 - from) + "\n";
  }
  conf += "</fontconfig>\n";
  const fs::path file = dir / "fonts.conf";
  std::ofstream(file) << conf;

  FontSet set{"lacking", "FONTCONFIG_FILE=" + quoted(file.string()) + " "};
  // The set must really lack them, or the test would prove nothing.
  const ToolRun families = run(set.environment + "fc-list : family");
  if (families.exitCode != 0 || families.out.find("DejaVu Serif") == std::string::npos) return std::nullopt;
  for (const char* family : {"Tahoma", "Liberation", "DejaVu Sans", "Arial"}) {
    if (families.out.find(family) != std::string::npos) return std::nullopt;
  }
  return set;
}

// Tahoma 8, Arial 10 and DejaVu Sans 9 carried, trimmed and untrimmed, and
// coloured; the same fonts not carried, for the figures.
void makeCarriedPages(const fs::path& dir, const std::string& setUp, Pages& pages) {
  for (const PictureAtSize& at : {kLongLines, kShortLines}) {
    const fs::path picture = pictureAt(dir, at);
    const std::string where = whereOf(at);
    for (const auto& [name, arguments, strikes] : browserFonts()) {
      const std::string prefix = name + ", " + where;
      if (at.size == kLongLines.size) {
        pages.settings.push_back({prefix + ", carried, untrimmed", arguments, true, strikes, at.size, picture, true});
        pages.settings.push_back({prefix + ", carried, trimmed", arguments, false, strikes, at.size, picture, true});
        pages.settings.push_back({prefix + ", not carried", arguments, true, strikes, at.size, picture, false});
        pages.settings.push_back({prefix + ", carried, coloured", arguments, true, strikes, at.size, picture, true, true});
      } else {
        pages.settings.push_back({prefix + ", carried, coloured", arguments, true, strikes, at.size, picture, true, true});
      }
    }
  }
  makePages(dir, setUp, pages);
}

std::vector<MeasuredBlock> measuredBlocks(const std::string& output, bool chromium) {
  if (!chromium) return parseLineWidthReport(output);
  const std::string tag = "<output id=\"result\">";
  const size_t open = output.find(tag);
  if (open == std::string::npos) return {};
  const size_t close = output.find("</output>", open);
  return parseLineWidthReport(output.substr(open + tag.size(), close - open - tag.size()));
}

// Every carried block against the portable table in one browser under one
// font set: Chromium within 1 px everywhere; Firefox within its own 1/60 px
// rounding of the table's advances under the desktop's settings; under forced
// full hinting Firefox still hints the carried font, which is printed only.
void checkCarriedPages(const Pages& pages, const std::string& setUp, const FontSet& set, bool chromium) {
  SCOPED_TRACE(set.name);
  const std::string browserName = chromium ? "chromium" : "firefox";
  const ToolRun browser =
      chromium ? run(set.environment + TEXTORIL_BROWSER_PAGE + " dom " + quoted(pages.file.string()) + " 120")
               : run(set.environment + "timeout --kill-after=5 140 " + quoted(TEXTORIL_FIREFOX_PAGE) + " 120 " +
                     quoted(pages.file.string()));
  ASSERT_NE(browser.exitCode, 2) << browserName << " is not installed; scripts/setup installs it";
  ASSERT_NE(browser.exitCode, textoril::kBrowserCannotReadFontSetUp) << browser.out;
  ASSERT_NE(browser.exitCode, 124) << browserName << " did not finish in time";
  ASSERT_EQ(browser.exitCode, 0);
  const std::vector<MeasuredBlock> measured = measuredBlocks(browser.out, chromium);
  ASSERT_EQ(measured.size(), pages.settings.size());

  const bool hinted = setUp == "hint_full";
  for (size_t s = 0; s < pages.settings.size(); ++s) {
    const Setting& setting = pages.settings[s];
    SCOPED_TRACE(setting.name);
    ASSERT_EQ(measured[s].widths.size(), pages.sums[s].size());
    double worstRounding = 0;
    int worstBoxes = 0;
    for (size_t i = 0; i < pages.sums[s].size(); ++i) {
      const double expected = static_cast<double>(pages.sums[s][i]) / kUnitsPerPixel;
      const double width = measured[s].widths[i];
      const double rounded = firefoxLineWidth(pages.tables[s].advance, pages.rows[s][i]);
      worstRounding = std::max(worstRounding, std::abs(width - rounded));
      if (!setting.carried) continue;
      std::ostringstream where;
      where << "line " << i << " (" << pages.rows[s][i].size() << " glyphs): " << browserName << " " << width
            << " px, table " << expected;
      if (chromium) {
        // Coloured lines too: their few boxes round their widths to 1/64 px
        // each, well within the pixel.
        EXPECT_LE(std::abs(width - expected), 1.0) << where.str();
        if (setting.colour) worstBoxes = std::max(worstBoxes, i < pages.boxes[s].size() ? pages.boxes[s][i] : 1);
      } else if (!hinted) {
        EXPECT_NEAR(width, rounded, 0.05) << where.str();
      }
    }
    const Figures figures = figuresOf(pages, s, measured[s]);
    if (setting.carried) {
      EXPECT_EQ(measured[s].height, figures.expectedHeight);
    }
    std::printf("%-8s %-9s %-8s %-56s largest line error %8.4f px (against 1/60 px rounding %8.4f), "
                "spread %7.3f px, block %.0f px (rows x lineHeight %.0f)\n",
                browserName.c_str(), setUp.c_str(), set.name.c_str(), setting.name.c_str(), figures.worst,
                worstRounding, figures.spread, measured[s].height, figures.expectedHeight);
    if (worstBoxes > 0) std::printf("%-8s %-9s %-8s %-56s up to %d inline boxes a line\n", browserName.c_str(),
                                    setUp.c_str(), set.name.c_str(), setting.name.c_str(), worstBoxes);
  }
}

void carriedPagesIn(bool chromium) {
  const std::string setUp = setUpName();
  const TempDir dir(chromium ? "textoril-carried-chromium-" : "textoril-carried-firefox-");
  Pages pages;
  makeCarriedPages(dir.path, setUp, pages);
  if (testing::Test::HasFatalFailure()) return;
  const std::optional<FontSet> lacking = fontSetLackingThePagesFonts(dir.path / "lacking");
  ASSERT_TRUE(lacking) << "no font set without the pages' fonts could be made";
  for (const FontSet& set : {FontSet{"own", ""}, *lacking}) checkCarriedPages(pages, setUp, set, chromium);
}

// A screenshot of the pixels Chromium drew, RGB, row after row.
struct Screenshot {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgb;
  const uint8_t* at(int x, int y) const { return &rgb[static_cast<size_t>((y * width + x) * 3)]; }
};

std::optional<Screenshot> readScreenshot(const fs::path& file) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_file(&image, file.c_str()) == 0) return std::nullopt;
  image.format = PNG_FORMAT_RGB;
  Screenshot shot;
  shot.width = static_cast<int>(image.width);
  shot.height = static_cast<int>(image.height);
  shot.rgb.resize(PNG_IMAGE_SIZE(image));
  if (png_image_finish_read(&image, nullptr, shot.rgb.data(), 0, nullptr) == 0) return std::nullopt;
  return shot;
}

// Four stripes of their own colours, converted with colour, on white and on
// black, and drawn by Chromium: inside every glyph well within a stripe each
// pixel lies between the ground and the stripe's colour, channel by channel
// (no neighbour's colour bleeds in, nothing else is drawn), and the glyphs
// show ink at all (the background really is clipped to them, not lost).
TEST(ColouredPageInChromium, EveryGlyphShowsItsStripesColour) {
  const TempDir dir("textoril-coloured-chromium-");
  const std::array<std::array<int, 3>, 4> stripes = {{{200, 30, 90}, {20, 160, 60}, {40, 70, 220}, {230, 170, 0}}};
  const int pictureWidth = 400;
  std::vector<uint8_t> rgb(static_cast<size_t>(pictureWidth * 100 * 3));
  for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<uint8_t>(stripes[(i / 3 % pictureWidth) / 100][i % 3]);
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = pictureWidth;
  image.height = 100;
  image.format = PNG_FORMAT_RGB;
  const fs::path picture = dir.path / "stripes.png";
  ASSERT_NE(png_image_write_to_file(&image, picture.c_str(), 0, rgb.data(), 0, nullptr), 0);
  const auto quantised = [](int value) { return (value * 15 + 127) / 255 * 17; };

  for (const std::string background : {"white", "black"}) {
    SCOPED_TRACE(background);
    const std::vector<std::string> common = {"--font", "DejaVu Sans", "--points", "9", "--size", "60", "--no-trim"};
    std::vector<std::string> call = common;
    call.insert(call.end(), {"--glyph-widths", "--html"});
    const std::optional<Table> table = parseTable(convert(call).out);
    ASSERT_TRUE(table);
    call = common;
    call.insert(call.end(), {"--html", "--color", "--background", background, picture.string()});
    const ToolRun page = convert(call);
    ASSERT_EQ(page.exitCode, 0);
    const fs::path pageFile = dir.path / (background + ".html");
    std::ofstream(pageFile, std::ios::binary) << page.out;
    const std::vector<std::string> rows = rowsOfPage(page.out, *table);
    ASSERT_GT(rows.size(), 5u);
    int64_t widest = 0;
    for (const std::string& row : rows) widest = std::max(widest, rowSum(row, *table));
    const int width = static_cast<int>(widest / kUnitsPerPixel) + 8;
    const int height = static_cast<int>(rows.size()) * table->lineHeight;
    const fs::path shotFile = dir.path / (background + ".png");
    const ToolRun shot = run(std::string(TEXTORIL_BROWSER_PAGE) + " screenshot " + quoted(pageFile.string()) + " " +
                             quoted(shotFile.string()) + " " + std::to_string(width) + "," + std::to_string(height) +
                             " 60");
    ASSERT_NE(shot.exitCode, 2) << "chromium is not installed; scripts/setup installs it";
    ASSERT_NE(shot.exitCode, textoril::kBrowserCannotReadFontSetUp) << shot.out;
    ASSERT_EQ(shot.exitCode, 0);
    const std::optional<Screenshot> drawn = readScreenshot(shotFile);
    ASSERT_TRUE(drawn);
    ASSERT_GE(drawn->width, width);
    ASSERT_GE(drawn->height, height);

    const int ground = background == "black" ? 0 : 255;
    int glyphs = 0;
    int inked = 0;
    for (size_t r = 0; r < rows.size(); ++r) {
      const double columns = static_cast<double>(rowSum(rows[r], *table)) / static_cast<double>(table->maxAdvance);
      int64_t pen = 0;
      for (const char byte : rows[r]) {
        const int64_t advance = table->advance[static_cast<uint8_t>(byte)];
        const double from = static_cast<double>(pen) / static_cast<double>(table->maxAdvance) / columns * 4;
        const double to = static_cast<double>(pen + advance) / static_cast<double>(table->maxAdvance) / columns * 4;
        const int x0 = static_cast<int>(pen / kUnitsPerPixel) + 1;
        pen += advance;
        const int x1 = static_cast<int>(pen / kUnitsPerPixel) - 1;
        const int stripe = static_cast<int>(from);
        // Two columns off each edge of a stripe, and no blanks.
        if (byte == ' ' || byte == '\xA0' || stripe > 3 || from - stripe < 2 * 4 / columns ||
            stripe + 1 - to < 2 * 4 / columns) {
          continue;
        }
        ++glyphs;
        bool ink = false;
        for (int y = static_cast<int>(r) * table->lineHeight; y < static_cast<int>(r + 1) * table->lineHeight; ++y) {
          for (int x = x0; x <= x1; ++x) {
            const uint8_t* p = drawn->at(x, y);
            for (int c = 0; c < 3; ++c) {
              const int colour = quantised(stripes[static_cast<size_t>(stripe)][static_cast<size_t>(c)]);
              ASSERT_GE(p[c], std::min(colour, ground) - 3) << "row " << r << ", x " << x << ", y " << y;
              ASSERT_LE(p[c], std::max(colour, ground) + 3) << "row " << r << ", x " << x << ", y " << y;
              if (std::abs(p[c] - ground) > 40) ink = true;
            }
          }
        }
        inked += ink ? 1 : 0;
      }
    }
    EXPECT_GT(glyphs, 200);
    EXPECT_GE(inked, glyphs * 9 / 10) << "glyphs drawn without their colour";
  }
}

TEST(CarriedFontInChromium, EveryLineFollowsThePortableTableWithOrWithoutTheFontInstalled) { carriedPagesIn(true); }

TEST(CarriedFontInFirefox, EveryLineFollowsThePortableTableWithOrWithoutTheFontInstalled) { carriedPagesIn(false); }

}  // namespace
