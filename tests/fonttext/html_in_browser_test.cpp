// The HTML export read back from a real browser: headless Chromium parses the
// page, lays it out, and a script in the page writes each <pre>'s height and
// text into the DOM, which the browser prints.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fonttext/html_fragment.h"
#include "fonttext/windows1252.h"

using namespace textoril;

namespace {

struct TempDir {
  std::filesystem::path path;
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "textoril-html-XXXXXX").string();
    if (mkdtemp(pattern.data()) != nullptr) path = pattern;
  }
  ~TempDir() {
    std::error_code ignored;
    if (!path.empty()) std::filesystem::remove_all(path, ignored);
  }
};

// Runs the browser on the page with a throwaway profile, at most 60 seconds.
std::string dumpDom(const std::filesystem::path& page, const std::filesystem::path& profile) {
  const std::string command = "timeout 60 chromium --headless --no-sandbox --disable-gpu --no-first-run "
                              "--user-data-dir='" + profile.string() + "' --dump-dom 'file://" + page.string() +
                              "' 2>/dev/null";
  std::string out;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    pclose(pipe);
  }
  return out;
}

// The value the page's script wrote into <div id="NAME">.
std::string resultOf(const std::string& dom, const std::string& name) {
  const std::string open = "<div id=\"" + name + "\">";
  const size_t start = dom.find(open);
  if (start == std::string::npos) return "<missing " + name + ">";
  const size_t end = dom.find("</div>", start);
  return dom.substr(start + open.size(), end - start - open.size());
}

std::string percentDecode(const std::string& encoded) {
  std::string out;
  for (size_t i = 0; i < encoded.size(); ++i) {
    if (encoded[i] == '%' && i + 2 < encoded.size()) {
      out.push_back(static_cast<char>(std::stoi(encoded.substr(i + 1, 2), nullptr, 16)));
      i += 2;
    } else {
      out.push_back(encoded[i]);
    }
  }
  return out;
}

}  // namespace

// Rows end in "\r\n", so the block is exactly rows x lineHeight high, also with
// empty lines first and last; markup characters come back as the text itself.
TEST(HtmlInBrowser, BlockIsRowsTimesLineHeightAndTextSurvives) {
  struct Case {
    std::string text;
    int rows;
    HtmlTextStyle style;
  };
  const std::vector<Case> cases = {
      {"ab\r\ncd\r\n", 2, {"DejaVu Sans", "DejaVu Sans", 12, false, false, 14}},
      {"\r\n<&>\"'\xA0\x80 </pre>\r\n\r\n", 3, {"Arial", "Liberation Sans", 13, true, false, 15}},
      {"x\r\n\r\n\r\n#_\xA0\r\n", 4, {"Tahoma", "Tahoma", 11, false, true, 13}},
      {"@@##\r\n", 1, {"O'Neil \"Sans\"", "DejaVu Sans", 9, false, false, 20}},
  };
  TempDir dir;
  ASSERT_FALSE(dir.path.empty());
  std::string page = htmlPage(cases[0].text, cases[0].style, "Probe");
  std::string more;
  for (size_t i = 1; i < cases.size(); ++i) more += htmlPreFragment(cases[i].text, cases[i].style) + "\n";
  more +=
      "<script>\n"
      "const blocks = document.querySelectorAll('pre');\n"
      "blocks.forEach((pre, i) => {\n"
      "  const out = (name, value) => { const d = document.createElement('div'); d.id = name + i;\n"
      "    d.textContent = value; document.body.appendChild(d); };\n"
      "  const box = pre.getBoundingClientRect();\n"
      "  out('height', String(box.height));\n"
      "  out('top', String(box.top));\n"
      "  out('text', encodeURIComponent(pre.textContent));\n"
      "  out('font', getComputedStyle(pre).fontFamily);\n"
      "});\n"
      "</script>\n";
  page.insert(page.find("</body>"), more);
  const std::filesystem::path file = dir.path / "page.html";
  std::ofstream(file) << page;

  const std::string dom = dumpDom(file, dir.path / "profile");
  ASSERT_NE(dom.find("id=\"height0\""), std::string::npos) << "no answer from the browser:\n" << dom;
  EXPECT_EQ(resultOf(dom, "top0"), "0");  // no margin on the body or the block
  int top = 0;
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    const std::string n = std::to_string(i);
    EXPECT_EQ(resultOf(dom, "height" + n), std::to_string(c.rows * c.style.lineHeight)) << i;
    EXPECT_EQ(resultOf(dom, "top" + n), std::to_string(top)) << i;
    top += c.rows * c.style.lineHeight;
    std::string expected = windows1252ToUtf8(c.text);
    for (size_t at; (at = expected.find("\r\n")) != std::string::npos;) expected.erase(at, 1);
    EXPECT_EQ(percentDecode(resultOf(dom, "text" + n)), expected) << i;
  }
  // The family names reach the style intact, quotes and all.
  EXPECT_EQ(resultOf(dom, "font3"), R"("O'Neil \"Sans\"", "DejaVu Sans")");
}

// A coloured page: what a reader selects and copies is the text, as from the
// same text in black, each box's background is clipped to its glyphs, and the
// block keeps its height.
TEST(HtmlInBrowser, ColouredTextIsSelectedAndCopiedAsText) {
  const HtmlTextStyle style{"DejaVu Sans", "DejaVu Sans", 12, false, false, 14};
  GlyphWidthTable advances;
  for (int32_t& advance : advances.advanceWidth) advance = 7 * kAdvanceUnitsPerPixel;
  // A first line long enough for several boxes, markup, blanks and a line of blanks only.
  std::string text;
  for (int i = 0; i < 150; ++i) text.push_back("@#<&"[i % 4]);
  text += "\r\n  \xA0\r\nx y\r\n";
  std::vector<uint16_t> colours(text.size());
  for (size_t i = 0; i < colours.size(); ++i) colours[i] = static_cast<uint16_t>(i * 37 % 4096);
  HtmlPageExtras extras;
  extras.glyphColours = &colours;
  extras.glyphAdvances = &advances;
  extras.darkBackground = true;
  std::string page = htmlPage(text, style, "Farbe", extras);
  page.insert(page.find("</body>"),
              htmlPreFragment(text, style) +
              "\n<script>\n"
              "const out = (name, value) => { const d = document.createElement('div'); d.id = name;\n"
              "  d.textContent = value; document.body.appendChild(d); };\n"
              "const copied = (block) => { const range = document.createRange();\n"
              "  range.selectNodeContents(block); getSelection().removeAllRanges();\n"
              "  getSelection().addRange(range); return encodeURIComponent(getSelection().toString()); };\n"
              "const [pre, black] = document.querySelectorAll('pre');\n"
              "out('copied', copied(pre));\n"
              "out('copiedBlack', copied(black));\n"
              "const span = pre.querySelector('span');\n"
              "out('boxes', String(pre.querySelectorAll('span').length));\n"
              "out('clip', getComputedStyle(span).backgroundClip + ' ' + getComputedStyle(span).color);\n"
              "out('height', String(pre.getBoundingClientRect().height));\n"
              "</script>\n");
  TempDir dir;
  ASSERT_FALSE(dir.path.empty());
  const std::filesystem::path file = dir.path / "page.html";
  std::ofstream(file) << page;

  const std::string dom = dumpDom(file, dir.path / "profile");
  ASSERT_NE(dom.find("id=\"copied\""), std::string::npos) << "no answer from the browser:\n" << dom;
  std::string expected = windows1252ToUtf8(text);
  for (size_t at; (at = expected.find("\r\n")) != std::string::npos;) expected.erase(at, 1);
  expected.pop_back();  // a selection ends at the last line's last character
  EXPECT_EQ(percentDecode(resultOf(dom, "copied")), expected);
  EXPECT_EQ(resultOf(dom, "copied"), resultOf(dom, "copiedBlack"));
  EXPECT_EQ(resultOf(dom, "boxes"), "4");  // 150 glyphs in three boxes, "x y" in one; the blanks in none
  EXPECT_EQ(resultOf(dom, "clip"), "text rgba(0, 0, 0, 0)");
  EXPECT_EQ(resultOf(dom, "height"), std::to_string(3 * style.lineHeight));
}
