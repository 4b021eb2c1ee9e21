/*
 * Checks the line widths a browser lays out against the widths computed from a font's glyph
 * advances, and explains differences. Blocks of test lines are built per font request, written
 * into one HTML page with a measuring script, and run through a browser command; the widths it
 * prints are parsed back into one record per block. Blocks and lines are matched purely by
 * position, so page, script and parser must keep the same order. Where runs of one repeated glyph
 * disagree, the report functions load that glyph under several FreeType rules and settings to see
 * which one gives the browser's advance.
 */
#include "tests/fonttext/line_width_page.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>

#include "fonttext/windows1252.h"
#include "tests/fonttext/expected_settings.h"

namespace textoril {
namespace {

// Codes a browser draws as a glyph of their own: no control codes, none of
// the five undefined codes, and not the soft hyphen (invisible unless the line
// breaks there).
// Of those, the ones the font file has a glyph for: for the others a browser
// draws a fallback font's glyph, which the table does not try to predict.
std::vector<uint8_t> printableCodes(const ResolvedFont& font) {
  FT_Library library = nullptr;
  FT_Face face = nullptr;
  // FT_New_Face is tried only once the library is up. If either fails, face stays null, the glyph
  // test below is skipped and the codes are filtered by code point alone.
  if (FT_Init_FreeType(&library) == 0 && FT_New_Face(library, font.file.c_str(), font.faceIndex, &face) != 0) {
    face = nullptr;
  }
  std::vector<uint8_t> codes;
  for (int code = 32; code < 256; ++code) {
    const char32_t cp = windows1252CodePoint(static_cast<uint8_t>(code));
    // The test is on the code point, not the byte: byte 0x80 is the euro sign U+20AC and stays,
    // while a byte that maps into U+0080 to U+009F is a control code and goes.
    if (cp == 0x7F || (cp >= 0x80 && cp <= 0x9F) || cp == 0xAD) continue;
    // FreeType returns glyph index 0 for a character the font's character map lacks.
    if (face != nullptr && FT_Get_Char_Index(face, cp) == 0) continue;
    codes.push_back(static_cast<uint8_t>(code));
  }
  // The face goes before its library, because FT_Done_FreeType also destroys the faces that belong
  // to it and a later FT_Done_Face would touch freed memory.
  if (face != nullptr) FT_Done_Face(face);
  if (library != nullptr) FT_Done_FreeType(library);
  return codes;
}

// Encodes one code point in one to three bytes, which is enough for Windows-1252, whose characters
// all lie below U+10000. U+00E9 becomes C3 A9, and U+20AC becomes E2 82 AC: 0x20AC >> 12 is 2, the
// middle six bits are 0x02 and the low six are 0x2C.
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

// Markup characters are replaced byte by byte before conversion, so the parser hands the script
// the same characters the line holds. Quotes can stay as they are, since the result is element
// text and not an attribute value.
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
    // The HTML parser turns the entity back into a plain double quote before CSS sees it, and CSS
    // needs no backslash for one inside single quotes. O'Neil "Sans" is written as 'O\'Neil
    // &quot;Sans&quot;'.
    if (c == '"') {
      out += "&quot;";
      continue;
    }
    if (c == '\'' || c == '\\') out.push_back('\\');
    out.push_back(c);
  }
  return out + "'";
}

}  // namespace

// Built from the request alone, so it can be used in error messages before a font is resolved or
// opened. The size is cut to whole pixels: 12.5 shows as 12px.
std::string LineBlock::name() const {
  return request.family + " " + std::to_string(static_cast<int>(request.pixelSize)) + "px " +
         std::to_string(request.weight) + (request.italic ? " italic" : "");
}

// Adds up in integer advance units and divides once at the end, so no rounding error builds up
// over thousands of glyphs. The block's face must be open and line must be a valid index.
double LineBlock::advanceSum(size_t line) const {
  int64_t sum = 0;
  // The cast matters where char is signed: byte 0xA0 would otherwise arrive as a negative code.
  for (const char byte : lines[line]) sum += face->advance(static_cast<uint8_t>(byte));
  return static_cast<double>(sum) / kAdvanceUnitsPerPixel;
}

// The lines come in a fixed order: all codes once, one run per code, an empty line, twelve random
// lines and the very long one. The same font and seed give the same lines again with the same
// standard library.
std::vector<std::string> testLines(const ResolvedFont& font, unsigned seed) {
  const std::vector<uint8_t> codes = printableCodes(font);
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
      // Runs of one to six equal characters may overshoot the wanted length, so the resize below
      // cuts the last one.
      line.append(std::uniform_int_distribution<size_t>(1, 6)(random), static_cast<char>(code));
    }
    line.resize(length);
    // The twelve lines take turns: three spaces at each end, two no-break spaces (0xA0) at each
    // end, or no padding. Padding is added after the resize, so a line can be up to six characters
    // longer than length.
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

// It is all or nothing: the first request that fails sets error and returns an empty vector, so
// callers can take an empty result as failure.
std::vector<LineBlock> standardBlocks(std::string& error) {
  const FontRequest requests[] = {
      {"Tahoma", 11, 400, false},
      {"Arial", 13, 400, false},
      {"DejaVu Sans", 12, 400, false},
      {"Arial", 13, 700, false},
      {"DejaVu Sans", 9, 400, true},
      {"Tahoma", 11, 700, false},  // a file of its own, with strikes of its own
  };
  std::vector<LineBlock> blocks;
  unsigned seed = 1;
  for (const FontRequest& request : requests) {
    LineBlock block;
    block.request = request;
    const auto resolved = resolveFont(request);
    // A substitute family counts as a failure too, as the measurements would then be those of
    // another font than the one named.
    if (!resolved || !resolved->familyFound) {
      error = "no font for " + block.name();
      return {};
    }
    block.resolved = *resolved;
    block.face = FontFace::open(*resolved, request.pixelSize);
    if (!block.face) {
      error = "cannot open " + resolved->file + " for " + block.name();
      return {};
    }
    // Each block gets its own seed, so the random lines differ from block to block but repeat from
    // run to run.
    block.lines = testLines(*resolved, seed++);
    blocks.push_back(std::move(block));
  }
  return blocks;
}

std::vector<LineBlock> blocksForThisSetUp(std::string& setUp, std::string& error) {
  const std::optional<ExpectedSettings> forced = expectedSettings();
  setUp = forced ? std::getenv("TEXTORIL_EXPECT_SETTINGS") : "desktop";
  std::vector<LineBlock> blocks = standardBlocks(error);
  // Without forced settings there is nothing to compare. If standardBlocks failed, the loop below
  // has no blocks to visit and its error is passed on.
  if (!forced) return blocks;
  for (const LineBlock& block : blocks) {
    if (!matches(*forced, block.face->settings())) {
      error = "the fontconfig file was not read: " + block.name() + " has other rendering settings";
      return {};
    }
  }
  return blocks;
}

// The style switches off whatever could make a line differ from the plain sum of its advances:
// kerning, ligatures, extra spacing, wrapping and collapsed blanks. The requested family comes
// first and the resolved one second, as a fallback under the name the font lookup gave.
std::string lineWidthPage(const std::vector<LineBlock>& blocks) {
  std::ostringstream page;
  page << "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>lines</title></head><body>\n";
  for (const LineBlock& block : blocks) {
    page << "<pre class=\"measured\" style=\"font-family: " << cssString(block.request.family) << ", "
         << cssString(block.resolved.family) << "; font-size: " << block.request.pixelSize
         << "px; font-weight: " << block.request.weight
         << "; font-style: " << (block.request.italic ? "italic" : "normal")
         << "; line-height: " << block.face->lineHeight()
         << "px; white-space: pre; margin: 0; font-kerning: none; font-variant-ligatures: none; "
            "letter-spacing: 0; word-spacing: 0\">";
    // The HTML parser turns "\r\n" into a single "\n", the only line end the script looks for. It
    // also drops a newline directly after the opening tag, so a block must not start with an empty
    // line; testLines puts its empty one further down.
    for (const std::string& line : block.lines) page << escapedUtf8(line) << "\r\n";
    page << "</pre>\n";
  }
  page << lineMeasuringScript("pre.measured") << "</body></html>\n";
  return page.str();
}

// The selector is pasted into single-quoted JavaScript strings and so must not contain a single
// quote. The script writes one text line per block, "block", the height and then each line's
// width, with 0 for an empty line. It removes the measured blocks before adding the output
// element, which keeps their text out of the printed DOM.
std::string lineMeasuringScript(const std::string& selector, bool afterFonts) {
  // One Range per line over the block's text nodes: its bounding box is the
  // line's laid-out width, with no element of our own around it.
  const std::string measure = R"(function measureLines() {
const report = [];
for (const pre of document.querySelectorAll(')" + selector + R"(')) {
  pre.normalize();
  const walker = document.createTreeWalker(pre, NodeFilter.SHOW_TEXT);
  const widths = [];
  let start = null;  // [node, offset] of the line's first character
  let end = null;    // [node, offset] just after its last one
  const close = () => {
    if (start === null) {
      widths.push(0);
      return;
    }
    const range = document.createRange();
    range.setStart(start[0], start[1]);
    range.setEnd(end[0], end[1]);
    widths.push(range.getBoundingClientRect().width);
  };
  let open = false;
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    const text = node.data;
    for (let i = 0; i < text.length; ++i) {
      if (text[i] === '\n') {
        close();
        start = end = null;
        open = false;
        continue;
      }
      if (start === null) start = [node, i];
      end = [node, i + 1];
      open = true;
    }
  }
  if (open) close();
  report.push('block ' + pre.getBoundingClientRect().height + ' ' + widths.join(' '));
}
for (const pre of document.querySelectorAll(')" + selector + R"(')) pre.remove();
const out = document.createElement('output');
out.id = 'result';
out.textContent = report.join('\n');
document.body.appendChild(out);
}
)";
  // Laying the page out starts the loads; each declared font is asked for too.
  const std::string call = afterFonts ? R"(document.body.getBoundingClientRect();
Promise.all(Array.from(document.fonts, (font) => font.load().catch(() => null)))
  .then(() => document.fonts.ready).then(measureLines, measureLines);
)"
                                      : "measureLines();\n";
  // With afterFonts, measureLines is passed as both the success and the failure handler, so a
  // report is written even if waiting for the fonts fails.
  return "<script>\n" + measure + call + "</script>\n";
}

// Expects error to be empty on entry, since any text in it at the end makes the result empty. The
// command must print the page's DOM to standard output.
std::string browserOutput(const std::string& page, const std::string& command, const std::string& browser,
                          const std::string& package, std::string& error) {
  const auto dir = std::filesystem::temp_directory_path() / ("textoril-" + browser + "-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const auto file = dir / "lines.html";
  // The temporary stream closes at the end of this statement, so the page is completely written
  // before the browser starts.
  std::ofstream(file, std::ios::binary) << page;

  std::string line = command;
  const size_t at = line.find(" PAGEFILE");
  // The search includes the leading space, so the replacement starts one further on and covers
  // only the eight letters of PAGEFILE. A command without the placeholder runs unchanged.
  if (at != std::string::npos) line.replace(at + 1, 8, file.string());
  std::string output;
  FILE* pipe = popen(line.c_str(), "r");
  if (pipe) {
    char buffer[65536];
    size_t n = 0;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
    // pclose returns a wait status, not an exit code, hence the macros. Exit code 2 is taken as a
    // missing package, 124 is what timeout returns when time runs out, and for
    // kBrowserCannotReadFontSetUp the printed output is itself the message.
    const int status = pclose(pipe);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 2) error = package + " is not installed; scripts/setup installs it";
    else if (WIFEXITED(status) && WEXITSTATUS(status) == 124) error = browser + " did not finish in time";
    else if (WIFEXITED(status) && WEXITSTATUS(status) == kBrowserCannotReadFontSetUp) error = output;
    else if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) error = browser + " failed: " + line;
  } else {
    error = "cannot run " + line;
  }
  // Only after pclose has waited for the command may the page be deleted, as the browser reads it
  // while running.
  std::filesystem::remove_all(dir);
  if (!error.empty()) return {};
  return output;
}

// The line "block 28 70.5 0" gives height 28 and widths 70.5 and 0. Lines with another first word
// are skipped, and reading stops at the first field that is not a number.
std::vector<MeasuredBlock> parseLineWidthReport(const std::string& report) {
  std::vector<MeasuredBlock> result;
  std::istringstream lines(report);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string tag;
    fields >> tag;
    if (tag != "block") continue;
    MeasuredBlock measured;
    fields >> measured.height;
    double width = 0;
    while (fields >> width) measured.widths.push_back(width);
    result.push_back(measured);
  }
  return result;
}

namespace {

const char* hintStyleName(HintStyle style) {
  switch (style) {
    case HintStyle::None: return "none";
    case HintStyle::Slight: return "slight";
    case HintStyle::Medium: return "medium";
    case HintStyle::Full: return "full";
  }
  return "?";
}

// The advances a browser may take for one glyph, in px; NaN where there is none.
struct AdvanceRules {
  double linear = NAN;
  double hinted = NAN;
  double strike = NAN;
};

// Result i belongs to codes[i]. A rule that cannot be measured stays NaN, and if the font file
// cannot be opened all of them do.
std::vector<AdvanceRules> advanceRules(const LineBlock& block, const std::vector<uint8_t>& codes) {
  std::vector<AdvanceRules> rules(codes.size());
  FT_Library library = nullptr;
  FT_Face face = nullptr;
  if (FT_Init_FreeType(&library) != 0) return rules;
  if (FT_New_Face(library, block.resolved.file.c_str(), block.resolved.faceIndex, &face) != 0) {
    FT_Done_FreeType(library);
    return rules;
  }
  const double size = block.request.pixelSize;
  const auto ppem = static_cast<int>(std::lround(size));
  for (size_t i = 0; i < codes.size(); ++i) {
    const FT_UInt glyph = FT_Get_Char_Index(face, windows1252CodePoint(codes[i]));
    // The size is set anew for each glyph because FT_Select_Size below switches the face to a
    // strike. At 72 dpi a point is a pixel, and sizes are in 1/64: 11 px is passed as 704.
    if (FT_Set_Char_Size(face, 0, static_cast<FT_F26Dot6>(std::lround(size * 64)), 72, 72) == 0) {
      if (FT_Load_Glyph(face, glyph, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) == 0) {
        // linearHoriAdvance is in 1/65536 px, whereas the advance.x used below is in 1/64 px.
        rules[i].linear = face->glyph->linearHoriAdvance / 65536.0;
      }
      if (FT_Load_Glyph(face, glyph, FT_LOAD_NO_BITMAP | FT_LOAD_TARGET_NORMAL) == 0) {
        rules[i].hinted = face->glyph->advance.x / 64.0;
      }
    }
    for (int s = 0; s < face->num_fixed_sizes; ++s) {
      // y_ppem is in 1/64 px; adding 32 rounds to the nearest pixel, so 704 gives (704 + 32) / 64
      // = 11.
      if ((face->available_sizes[s].y_ppem + 32) / 64 != ppem) continue;
      // A strike may lack this glyph, in which case FreeType can load the outline instead; the
      // format check keeps that advance from being taken for the strike's.
      if (FT_Select_Size(face, s) == 0 && FT_Load_Glyph(face, glyph, FT_LOAD_DEFAULT) == 0 &&
          face->glyph->format == FT_GLYPH_FORMAT_BITMAP) {
        rules[i].strike = face->glyph->advance.x / 64.0;
      }
    }
  }
  FT_Done_Face(face);
  FT_Done_FreeType(library);
  return rules;
}

std::string px(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.4g px", value);
  return text;
}

}  // namespace

// Returns an empty string when every run agrees with the table. Otherwise it names the rule each
// differing code follows, then the settings that would explain the whole block.
std::string advanceRuleReport(const LineBlock& block, const MeasuredBlock& measured) {
  // Has to equal the run length in testLines and the 40 in setUpReport, or no line is recognised
  // as a run.
  constexpr size_t kRun = 40;
  std::vector<uint8_t> codes;
  std::vector<double> browserAdvances;
  for (size_t i = 0; i < block.lines.size() && i < measured.widths.size(); ++i) {
    const std::string& line = block.lines[i];
    if (line.size() != kRun || line.find_first_not_of(line[0]) != std::string::npos) continue;
    const double browser = measured.widths[i] / kRun;
    const auto code = static_cast<uint8_t>(line[0]);
    // Half a pixel over the run, 0.5 / 40 = 1/80, is tolerated. A run 282 px wide gives 7.05 px
    // per glyph; against a table value of 7 that is 0.05 off, so the code is listed.
    if (std::abs(browser - block.face->advance(code) / static_cast<double>(kAdvanceUnitsPerPixel)) <= 1.0 / 80) {
      continue;
    }
    codes.push_back(code);
    browserAdvances.push_back(browser);
  }
  if (codes.empty()) return {};

  const std::vector<AdvanceRules> rules = advanceRules(block, codes);
  // The NaN check comes first, so a rule that could not be measured is never reported as followed.
  const auto follows = [](double browser, double rule) { return !std::isnan(rule) && std::abs(browser - rule) <= 1.0 / 80; };
  std::ostringstream report;
  const RenderSettings& settings = block.face->settings();
  report << block.name() << " (" << block.resolved.file << "): fontconfig gives hintstyle "
         << hintStyleName(settings.hintStyle) << ", antialias " << settings.antialias << ", embeddedbitmap "
         << settings.embeddedBitmaps << ", autohint " << settings.autohint << "; the browser lays " << codes.size()
         << " code(s) out otherwise than the table:";
  for (size_t i = 0; i < codes.size() && i < 8; ++i) {
    char code[8];
    std::snprintf(code, sizeof code, "0x%02X", codes[i]);
    const double table = block.face->advance(codes[i]) / static_cast<double>(kAdvanceUnitsPerPixel);
    report << "\n  " << code << ": browser " << px(browserAdvances[i]) << ", table " << px(table);
    // Rules can give equal advances, and the first match is the one named: linear, then hinted
    // outline, then strike.
    if (follows(browserAdvances[i], rules[i].linear)) {
      report << " -> the browser took the linear (unhinted) advance, as with hinting off or sub-pixel positioning,"
                " though fontconfig says hintstyle "
             << hintStyleName(settings.hintStyle);
    } else if (follows(browserAdvances[i], rules[i].hinted)) {
      report << " -> the browser took the hinted outline advance";
      if (!std::isnan(rules[i].strike)) report << ", not the bitmap strike's (embeddedbitmap " << settings.embeddedBitmaps << ")";
    } else if (follows(browserAdvances[i], rules[i].strike)) {
      report << " -> the browser took the bitmap strike's advance (embeddedbitmap " << settings.embeddedBitmaps << ")";
    } else {
      report << " -> no advance rule of this file gives that: another font drew it (fallback, or a font of the same "
                "family name elsewhere)";
    }
  }
  if (codes.size() > 8) report << "\n  ...";

  // Which rendering settings would have given the browser's advances: the
  // setting that differs from what fontconfig hands out, named.
  std::vector<std::string> matching;
  for (const HintStyle style : {HintStyle::None, HintStyle::Slight, HintStyle::Medium, HintStyle::Full}) {
    for (const bool bitmaps : {true, false}) {
      // Works on a copy, so the block keeps its own settings. Only hint style and embedded bitmaps
      // vary; the remaining settings stay as resolved.
      ResolvedFont other = block.resolved;
      other.settings.hintStyle = style;
      other.settings.embeddedBitmaps = bitmaps;
      const std::unique_ptr<FontFace> face = FontFace::open(other, block.request.pixelSize);
      if (!face) continue;
      bool all = true;
      // All runs are compared here, not just the differing ones, so settings that would fix one
      // code but spoil another are ruled out. The loop ends at the first mismatch.
      for (size_t i = 0; i < block.lines.size() && i < measured.widths.size() && all; ++i) {
        const std::string& line = block.lines[i];
        if (line.size() != kRun || line.find_first_not_of(line[0]) != std::string::npos) continue;
        const double advance = face->advance(static_cast<uint8_t>(line[0])) / static_cast<double>(kAdvanceUnitsPerPixel);
        all = std::abs(measured.widths[i] / kRun - advance) <= 1.0 / 80;
      }
      if (all) {
        matching.push_back(std::string("hintstyle ") + hintStyleName(style) + ", embeddedbitmap " +
                           (bitmaps ? "1" : "0"));
      }
    }
  }
  if (matching.empty()) {
    report << "\n  no hint style or strike setting gives all of the browser's advances for this file";
  } else {
    report << "\n  the browser's advances are those of: ";
    for (size_t i = 0; i < matching.size(); ++i) report << (i ? " or " : "") << matching[i];
    report << "; so the browser was not handed the settings fontconfig gives us";
    if (const char* file = std::getenv("FONTCONFIG_FILE")) report << " (FONTCONFIG_FILE=" << file << ")";
    report << ": some other source of font settings takes precedence for it";
  }
  return report.str();
}

// Returns text in every case: the error if the blocks or the browser failed, the reports of the
// differing blocks, or an empty string if there is nothing to report.
std::string setUpReport(const std::string& command, const std::string& browser, const std::string& package) {
  std::string error;
  std::vector<LineBlock> blocks = standardBlocks(error);
  if (blocks.empty()) return error;
  for (LineBlock& block : blocks) {
    std::vector<std::string> runs;
    for (const std::string& line : block.lines) {
      if (line.size() == 40 && line.find_first_not_of(line[0]) == std::string::npos) runs.push_back(line);
    }
    // Only the runs are kept, since advanceRuleReport ignores other lines. Page and comparison
    // both use this shortened list, so the width indices still fit.
    block.lines = std::move(runs);
  }
  const std::string dom = browserOutput(lineWidthPage(blocks), command, browser, package, error);
  if (!error.empty()) return error;
  const std::string openTag = "<output id=\"result\">";
  // The script builds the element through createElement, so its own source in the printed DOM does
  // not contain this tag and the search finds the result.
  const size_t open = dom.find(openTag);
  const size_t close = dom.find("</output>", open);
  if (open == std::string::npos || close == std::string::npos) return "the set-up page's measurements are missing";
  const std::vector<MeasuredBlock> measured =
      parseLineWidthReport(dom.substr(open + openTag.size(), close - open - openTag.size()));
  std::string report;
  // Blocks pair up by index, because querySelectorAll returns the elements in document order, the
  // order lineWidthPage wrote them in.
  for (size_t b = 0; b < blocks.size() && b < measured.size(); ++b) {
    const std::string one = advanceRuleReport(blocks[b], measured[b]);
    if (!one.empty()) report += one + "\n";
  }
  return report;
}

}  // namespace textoril

