// Lays Windows-1252 text out in a real browser (headless Chromium), styled as
// the HTML export styles it, and compares every line's width with the sum of
// the advances FontFace measured, and the block's height with rows × line
// height. Run under the desktop's fontconfig set-up, and once more under a
// file that forces full hinting (both for us and for the browser).
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/fonttext/expected_settings.h"
#include "tests/fonttext/line_width_page.h"

namespace textoril {
namespace {

// Runs the browser; empty with a message on failure.
std::vector<MeasuredBlock> layOut(const std::string& page, std::string& error) {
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

  if (!error.empty()) return {};
  const std::string openTag = "<output id=\"result\">";
  const size_t open = dom.find(openTag);
  const size_t close = dom.find("</output>", open);
  if (open == std::string::npos || close == std::string::npos) {
    error = "the page's measurements are missing from the browser's DOM";
    return {};
  }
  return parseLineWidthReport(dom.substr(open + openTag.size(), close - open - openTag.size()));
}

TEST(BrowserLayout, EveryLineIsAsWideAsTheSumOfItsAdvances) {
  const auto forced = expectedSettings();
  const char* setUp = forced ? std::getenv("TEXTORIL_EXPECT_SETTINGS") : "desktop";
  std::string error;
  const std::vector<LineBlock> blocks = standardBlocks(error);
  ASSERT_FALSE(blocks.empty()) << error;
  if (forced) {
    for (const LineBlock& block : blocks) {
      ASSERT_TRUE(matches(*forced, block.face->settings())) << "the fontconfig file was not read";
    }
  }

  const std::vector<MeasuredBlock> measured = layOut(lineWidthPage(blocks), error);
  ASSERT_TRUE(error.empty()) << error;
  ASSERT_EQ(measured.size(), blocks.size());

  for (size_t b = 0; b < blocks.size(); ++b) {
    const LineBlock& block = blocks[b];
    const std::string name = block.name();
    SCOPED_TRACE(name);
    ASSERT_EQ(measured[b].widths.size(), block.lines.size());
    EXPECT_EQ(measured[b].height, static_cast<double>(block.lines.size() * static_cast<size_t>(block.face->lineHeight())));

    double worst = 0;
    size_t worstLine = 0;
    for (size_t i = 0; i < block.lines.size(); ++i) {
      const double expected = block.advanceSum(i);
      const double difference = std::abs(measured[b].widths[i] - expected);
      if (difference > worst) {
        worst = difference;
        worstLine = i;
      }
      EXPECT_LE(difference, 0.5) << "line " << i << " (" << block.lines[i].size() << " glyphs): browser "
                                 << measured[b].widths[i] << " px, advances " << expected << " px";
    }
    std::printf("%-28s %-22s largest line difference %.4f px (line %zu, %zu glyphs)\n", name.c_str(), setUp,
                worst, worstLine, block.lines[worstLine].size());
  }
}

}  // namespace
}  // namespace textoril
