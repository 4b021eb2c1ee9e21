// The batch tool's HTML pages laid out by a real browser (headless Chromium):
// every line of the page is as wide as the sum of the advances the tool prints
// with --glyph-widths, untrimmed lines stay within one widest glyph of each
// other, and each block is exactly rows x line height high. The picture is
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
#include <vector>

namespace {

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
    else if (key != "cellAspect") table.advance[static_cast<size_t>(std::stoi(key))] = unitsOf(value);
  }
  return table;
}

// Each row's width in 1/65536 px by the table.
std::vector<int64_t> rowSums(const std::string& text, const Table& table) {
  std::vector<int64_t> sums;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find("\r\n", start);
    if (end == std::string::npos) end = text.size();
    int64_t sum = 0;
    for (size_t i = start; i < end; ++i) sum += table.advance[static_cast<uint8_t>(text[i])];
    sums.push_back(sum);
    start = end + 2;
  }
  return sums;
}

struct Setting {
  std::string name;
  std::vector<std::string> arguments;
  bool untrimmed;
};

// Per <pre>: the block's height, then the width of each of its lines
// (a Range over each line of its text), written into the DOM for --dump-dom.
const char* kMeasuringScript = R"(<script>
const report = [];
for (const pre of document.querySelectorAll('pre')) {
  pre.normalize();
  const node = pre.firstChild;
  const text = node ? node.data : '';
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
for (const pre of document.querySelectorAll('pre')) pre.remove();
const out = document.createElement('output');
out.id = 'result';
out.textContent = report.join('\n');
document.body.appendChild(out);
</script>
)";

struct Measured {
  double height = 0;
  std::vector<double> widths;
};

TEST(ConvertInBrowser, EveryLineOfThePageIsAsWideAsTheTableSays) {
  const char* forced = std::getenv("FONTCONFIG_FILE");
  const std::string setUp = forced != nullptr ? fs::path(forced).stem().string() : "desktop";
  const fs::path dir = fs::temp_directory_path() / ("textoril-convert-browser-" + std::to_string(getpid()));
  fs::create_directories(dir);
  struct Cleanup {
    fs::path dir;
    ~Cleanup() { fs::remove_all(dir); }
  } cleanup{dir};
  const fs::path picture = dir / "photo.png";
  ASSERT_TRUE(writePhotoLikePicture(picture, 480, 320));

  std::vector<Setting> settings;
  const std::vector<std::pair<std::string, std::vector<std::string>>> fonts = {
      {"Tahoma 8, SchuelerVZ", {"--preset", "schuelervz"}},
      {"Arial 10, best result", {"--preset", "best"}},
      {"DejaVu Sans 9, spaces", {"--font", "DejaVu Sans", "--points", "9", "--blank", "space"}},
  };
  for (const auto& [name, arguments] : fonts) {
    settings.push_back({name + ", untrimmed", arguments, true});
    settings.push_back({name + ", trimmed", arguments, false});
  }

  // The first page whole, with the other pages' blocks and the script added to its body.
  std::string page;
  std::vector<Table> tables;
  std::vector<std::vector<int64_t>> sums;
  for (const Setting& setting : settings) {
    SCOPED_TRACE(setting.name);
    std::vector<std::string> common = setting.arguments;
    common.insert(common.end(), {"--size", "80"});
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
    textCall.push_back(picture.string());
    const ToolRun text = convert(textCall);
    ASSERT_EQ(text.exitCode, 0);
    std::vector<std::string> htmlCall = common;
    htmlCall.insert(htmlCall.end(), {"--html", picture.string()});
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
    tables.push_back(*table);
    sums.push_back(rowSums(text.out, *table));
  }
  page.insert(page.find("</body>"), kMeasuringScript);
  const fs::path pageFile = dir / "page.html";
  std::ofstream(pageFile, std::ios::binary) << page;

  const ToolRun browser = run(std::string(TEXTORIL_BROWSER_PAGE) + " dom " + quoted(pageFile.string()) + " 120");
  ASSERT_NE(browser.exitCode, 2) << "chromium is not installed; scripts/setup installs it";
  ASSERT_NE(browser.exitCode, 124) << "chromium did not finish in time";
  ASSERT_EQ(browser.exitCode, 0);
  const std::string tag = "<output id=\"result\">";
  const size_t open = browser.out.find(tag);
  const size_t close = browser.out.find("</output>", open);
  ASSERT_NE(open, std::string::npos) << "the page's measurements are missing from the browser's DOM";
  std::istringstream report(browser.out.substr(open + tag.size(), close - open - tag.size()));
  std::vector<Measured> measured;
  for (std::string line; std::getline(report, line);) {
    std::istringstream fields(line);
    std::string word;
    Measured block;
    fields >> word >> block.height;
    for (double width; fields >> width;) block.widths.push_back(width);
    measured.push_back(block);
  }
  ASSERT_EQ(measured.size(), settings.size());

  for (size_t s = 0; s < settings.size(); ++s) {
    const Setting& setting = settings[s];
    const Table& table = tables[s];
    SCOPED_TRACE(setting.name);
    ASSERT_EQ(measured[s].widths.size(), sums[s].size());
    double worst = 0;
    double narrowest = 1e300;
    double widest = 0;
    for (size_t i = 0; i < sums[s].size(); ++i) {
      const double expected = static_cast<double>(sums[s][i]) / kUnitsPerPixel;
      const double width = measured[s].widths[i];
      worst = std::max(worst, std::abs(width - expected));
      narrowest = std::min(narrowest, width);
      widest = std::max(widest, width);
      EXPECT_LE(std::abs(width - expected), 1.0) << "line " << i << ": browser " << width << " px, table " << expected;
    }
    const double spread = widest - narrowest;
    const double maxAdvance = static_cast<double>(table.maxAdvance) / kUnitsPerPixel;
    if (setting.untrimmed) {
      EXPECT_LE(spread, maxAdvance + 1.0);
    }
    const double expectedHeight = static_cast<double>(sums[s].size()) * table.lineHeight;
    EXPECT_EQ(measured[s].height, expectedHeight);
    std::printf("%-12s %-34s %3zu lines: largest line error %.4f px, spread %.3f px (maxAdvance %.3f), "
                "block %.0f px (rows x lineHeight %.0f)\n",
                setUp.c_str(), setting.name.c_str(), sums[s].size(), worst, spread, maxAdvance, measured[s].height,
                expectedHeight);
  }
}

}  // namespace
