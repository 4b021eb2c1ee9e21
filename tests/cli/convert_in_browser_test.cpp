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
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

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
    if (key == "maxAdvance") table.maxAdvance = unitsOf(value);
    else if (key == "lineHeight") table.lineHeight = std::stoi(value);
    else if (key != "cellAspect" && key != "ramp") table.advance[static_cast<size_t>(std::stoi(key))] = unitsOf(value);
  }
  return table;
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
  fs::path file;
};

// Fills `pages` (files under dir); fails the test on the way when the tool does.
void makePages(const fs::path& dir, const std::string& setUp, const std::vector<PictureAtSize>& sizes,
               Pages& pages) {
  const std::vector<std::tuple<std::string, std::vector<std::string>, bool>> fonts = {
      {"Tahoma 8, SchuelerVZ", {"--preset", "schuelervz"}, true},
      {"Arial 10, best result", {"--preset", "best"}, false},
      {"DejaVu Sans 9, spaces", {"--font", "DejaVu Sans", "--points", "9", "--blank", "space"}, false},
      // Shape layouts mix narrow and wide glyphs at every pen phase.
      {"Tahoma 8, shapes", {"--preset", "schuelervz", "--ramp", "shape"}, true},
      {"DejaVu Sans 9, shapes", {"--font", "DejaVu Sans", "--points", "9", "--ramp", "shape"}, false},
  };
  for (const PictureAtSize& at : sizes) {
    const fs::path picture = dir / ("photo-" + std::to_string(at.width) + "x" + std::to_string(at.height) + ".png");
    if (!fs::exists(picture)) {
      ASSERT_TRUE(writePhotoLikePicture(picture, at.width, at.height));
    }
    const std::string where = std::to_string(at.width) + "x" + std::to_string(at.height) + " at size " + at.size;
    for (const auto& [name, arguments, strikes] : fonts) {
      pages.settings.push_back({name + ", " + where + ", untrimmed", arguments, true, strikes, at.size, picture});
      pages.settings.push_back({name + ", " + where + ", trimmed", arguments, false, strikes, at.size, picture});
    }
  }

  // The first page whole, with the other pages' blocks and the script added to its body.
  std::string page;
  for (const Setting& setting : pages.settings) {
    SCOPED_TRACE(setting.name);
    std::vector<std::string> common = setting.arguments;
    common.insert(common.end(), {"--size", setting.size});
    if (setting.untrimmed) common.push_back("--no-trim");
    std::vector<std::string> widthsCall = common;
    widthsCall.push_back("--glyph-widths");
    const ToolRun widths = convert(widthsCall);
    ASSERT_EQ(widths.exitCode, 0);
    const std::optional<Table> table = parseTable(widths.out);
    ASSERT_TRUE(table);
    if (setUp == "hint_full") {
      // The tool read the file: under full hinting every advance is whole.
      for (const int64_t advance : table->advance) ASSERT_EQ(advance % kUnitsPerPixel, 0);
    }
    std::vector<std::string> textCall = common;
    textCall.push_back(setting.picture.string());
    const ToolRun text = convert(textCall);
    ASSERT_EQ(text.exitCode, 0);
    std::vector<std::string> htmlCall = common;
    htmlCall.insert(htmlCall.end(), {"--html", setting.picture.string()});
    const ToolRun html = convert(htmlCall);
    ASSERT_EQ(html.exitCode, 0);

    if (page.empty()) {
      page = html.out;
    } else {
      const size_t open = html.out.find("<pre ");
      const size_t close = html.out.find("</pre>");
      ASSERT_NE(open, std::string::npos);
      ASSERT_NE(close, std::string::npos);
      page.insert(page.find("</body>"), html.out.substr(open, close + 6 - open) + "\n");
    }
    pages.tables.push_back(*table);
    pages.rows.push_back(rowsOf(text.out));
    std::vector<int64_t> sums;
    for (const std::string& row : pages.rows.back()) sums.push_back(rowSum(row, *table));
    pages.sums.push_back(sums);
  }
  page.insert(page.find("</body>"), lineMeasuringScript("pre"));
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
        // Strike against outline advances: a few per cent apart at most.
        EXPECT_LE(difference, 0.1 * expected + 1.0) << where.str();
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

}  // namespace
