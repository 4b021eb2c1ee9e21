// A page that lays blocks of Windows-1252 lines out in a browser, styled as the
// HTML export styles them, and reports every line's width and each block's
// height; shared by the tests that drive the different browsers.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "fonttext/font_face.h"

namespace textoril {

struct LineBlock {
  FontRequest request;
  ResolvedFont resolved;
  std::unique_ptr<FontFace> face;
  std::vector<std::string> lines;  // Windows-1252

  // "Arial 13px 700 italic"
  std::string name() const;
  // The sum of line i's advances, in px.
  double advanceSum(size_t line) const;
};

// Lines that catch a wrong advance: every printable code the font has a glyph
// for once, each of them forty times in a row, an empty line, long random runs
// with blanks at either end, and one line of ten thousand glyphs.
std::vector<std::string> testLines(const ResolvedFont& font, unsigned seed);

// The six fonts and styles the browser tests lay out, resolved and opened
// under the current fontconfig set-up; each gets its own lines. Empty, with
// `error` set, when a family is missing or cannot be opened.
std::vector<LineBlock> standardBlocks(std::string& error);

// The same, checked against the rendering settings the run expects (see
// expected_settings.h): empty, with `error` set, also when fontconfig did not
// hand those out. `setUp` becomes the run's name for the printed figures:
// "desktop", or the expected settings ("hint=full").
std::vector<LineBlock> blocksForThisSetUp(std::string& setUp, std::string& error);

// The page: one styled <pre> per block; its script leaves, per block, a line
// "block HEIGHT WIDTH..." in an <output id="result"> element.
std::string lineWidthPage(const std::vector<LineBlock>& blocks);

// The script that measures every <pre> the CSS selector picks, its lines in
// one text node or spread over several (coloured spans): one Range per line,
// whose bounding box is the line's laid-out width. It removes the blocks and
// writes the report into <output id="result">. With `afterFonts` it measures
// once every font the page declares has loaded (or failed to).
std::string lineMeasuringScript(const std::string& selector, bool afterFonts = false);

// A line's width in px as Firefox adds it up: each advance (by byte, in
// 1/65536 px) rounded to 1/60 px first.
template <typename Advances>
double firefoxLineWidth(const Advances& advances, const std::string& line) {
  int64_t sixtieths = 0;
  for (const char byte : line) {
    const int64_t units = advances[static_cast<uint8_t>(byte)];
    sixtieths += (units * 60 + 65536 / 2) / 65536;
  }
  return static_cast<double>(sixtieths) / 60.0;
}

struct MeasuredBlock {
  double height = 0;
  std::vector<double> widths;
};

// browser_page.sh's exit code when the browser's user cannot read the font
// set-up it is given; what it printed says which file and which user.
constexpr int kBrowserCannotReadFontSetUp = 3;

// Writes `page` into a private temporary folder, runs `command` (a shell
// command line) with " PAGEFILE" in it replaced by the file's path, and returns
// what it printed; the folder goes afterwards. Exit 2 means the browser is not
// installed, 124 that it ran out of time, kBrowserCannotReadFontSetUp what it
// printed: empty, with `error` naming `browser` and `package` (or the printed
// reason), then and on any other failure.
std::string browserOutput(const std::string& page, const std::string& command, const std::string& browser,
                          const std::string& package, std::string& error);

// The "block ..." lines of the page's report, in order.
std::vector<MeasuredBlock> parseLineWidthReport(const std::string& report);

// When a browser lays a font out otherwise than the table, says how, from the
// block's runs of forty of one code: which codes differ, which advance rule
// each browser width follows instead (the strike's, the hinted or the linear
// advance) and what fontconfig handed out for the font, so a set-up the test
// does not expect is named, not only measured. Empty when every run agrees
// with the table within 1/80 px a glyph.
std::string advanceRuleReport(const LineBlock& block, const MeasuredBlock& measured);

// The same for every block of the standard page laid out by `command` (as for
// browserOutput): one report for the whole set-up, empty when it agrees.
std::string setUpReport(const std::string& command, const std::string& browser, const std::string& package);

}  // namespace textoril
