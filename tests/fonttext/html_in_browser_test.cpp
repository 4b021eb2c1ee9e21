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
