// The HTML form of the result: what a browser parses out of it must be the
// text itself, in the measured font, at the measured line pitch.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fonttext/html_fragment.h"

using namespace textoril;

namespace {

HtmlTextStyle arial13() { return {"Arial", "Liberation Sans", 13, false, false, 15}; }

// The text between the start tag's ">" and "</pre>".
std::string preContent(const std::string& fragment) {
  const size_t open = fragment.find('>');
  const size_t close = fragment.rfind("</pre>");
  if (open == std::string::npos || close == std::string::npos) return "<missing>";
  return fragment.substr(open + 1, close - open - 1);
}

// The style attribute's value as written, still HTML-escaped.
std::string styleAttribute(const std::string& fragment) {
  const std::string start = "<pre style=\"";
  if (fragment.compare(0, start.size(), start) != 0) return "<missing>";
  return fragment.substr(start.size(), fragment.find('"', start.size()) - start.size());
}

}  // namespace

TEST(HtmlFragment, TextIsEscapedAndConvertedToUtf8) {
  struct Case {
    std::string bytes;
    std::string content;  // after the line feed the parser swallows
  };
  const Case cases[] = {
      {"", ""},
      {"a&b<c>d\"e'f", "a&amp;b&lt;c&gt;d&quot;e&#39;f"},
      {"&amp;", "&amp;amp;"},
      {"\x80\xA0\xC4\xDF\xFF", "\xE2\x82\xAC\xC2\xA0\xC3\x84\xC3\x9F\xC3\xBF"},
      {"\x81\x8D\x8F\x90\x9D", "\xC2\x81\xC2\x8D\xC2\x8F\xC2\x90\xC2\x9D"},
      {"\x84\x85\x99\x9F", "\xE2\x80\x9E\xE2\x80\xA6\xE2\x84\xA2\xC5\xB8"},
      {"@#_\r\n\xA0\xA0.\r\n", "@#_\n\xC2\xA0\xC2\xA0.\n"},
      {"\r\n\r\nx\r\n", "\n\nx\n"},  // leading empty lines stay lines
      {"a\nb", "a\nb"},
  };
  for (const Case& c : cases) {
    const std::string fragment = htmlPreFragment(c.bytes, arial13());
    EXPECT_EQ(preContent(fragment), "\n" + c.content) << c.bytes;
    EXPECT_EQ(fragment.rfind("</pre>"), fragment.size() - 6);
  }
}

TEST(HtmlFragment, StyleFixesFontAndLinePitch) {
  const std::string css = htmlPreStyle(arial13());
  for (const char* declaration :
       {"font-family: 'Arial', 'Liberation Sans';", "font-size: 13px;", "font-weight: 400;", "font-style: normal;",
        "line-height: 15px;", "white-space: pre;", "margin: 0;", "font-kerning: none;",
        "font-variant-ligatures: none;", "letter-spacing: 0;", "word-spacing: 0;"}) {
    EXPECT_NE(css.find(declaration), std::string::npos) << declaration << " in " << css;
  }
  const std::string boldItalic = htmlPreStyle({"DejaVu Sans", "DejaVu Sans", 12, true, true, 14});
  EXPECT_NE(boldItalic.find("font-family: 'DejaVu Sans';"), std::string::npos) << boldItalic;
  EXPECT_NE(boldItalic.find("font-weight: 700;"), std::string::npos);
  EXPECT_NE(boldItalic.find("font-style: italic;"), std::string::npos);
  EXPECT_NE(boldItalic.find("line-height: 14px;"), std::string::npos);
  EXPECT_NE(htmlPreStyle({"Tahoma", "", 11, false, false, 13}).find("font-family: 'Tahoma';"), std::string::npos);
}

TEST(HtmlFragment, FamilyNamesCannotLeaveTheirStringOrTheAttribute) {
  struct Case {
    std::string family;
    std::string css;  // the CSS string as the browser reads it after HTML decoding
  };
  const Case cases[] = {
      {"O'Neil Sans", "'O\\'Neil Sans'"},
      {"Back\\slash", "'Back\\\\slash'"},
      {"Say \"Hi\"", "'Say \"Hi\"'"},
      {"A&B <Mono>", "'A&B <Mono>'"},
      {"Tab\tFace", "'Tab\\9 Face'"},
      {"Gr\xC3\xB6\xC3\x9F" "e", "'Gr\xC3\xB6\xC3\x9F" "e'"},
  };
  for (const Case& c : cases) {
    const HtmlTextStyle style{c.family, "", 12, false, false, 14};
    EXPECT_NE(htmlPreStyle(style).find("font-family: " + c.css + ";"), std::string::npos) << c.family;
    const std::string attribute = styleAttribute(htmlPreFragment("x", style));
    EXPECT_EQ(attribute.find_first_of("\"<>'"), std::string::npos) << attribute;
    EXPECT_NE(attribute.find("line-height: 14px;"), std::string::npos) << "the attribute ended early: " << attribute;
  }
}

TEST(HtmlPage, WrapsTheFragmentInAUtf8Document) {
  const std::string text = "ab\r\n<>\r\n";
  const std::string page = htmlPage(text, arial13(), "Bild & \xC3\x9C" "bersicht");
  EXPECT_EQ(page.rfind("<!DOCTYPE html>", 0), 0u);
  EXPECT_NE(page.find("<meta charset=\"utf-8\">"), std::string::npos);
  EXPECT_NE(page.find("<title>Bild &amp; \xC3\x9C" "bersicht</title>"), std::string::npos);
  EXPECT_NE(page.find("<body style=\"margin: 0\">"), std::string::npos);
  EXPECT_NE(page.find(htmlPreFragment(text, arial13())), std::string::npos);
  EXPECT_LT(page.find("<body"), page.find("<pre"));
  EXPECT_LT(page.find("</pre>"), page.find("</body>"));
}

// A page that carries its font names the private family first, keeps the
// real families after it, and lays the text out at the outline advances.
TEST(HtmlFragment, CarriedFontComesFirstAndKeepsOutlineAdvances) {
  HtmlPageExtras extras;
  extras.embeddedFamily = "Textoril Liberation Sans 0123";
  const std::string css = htmlPreStyle(arial13(), extras);
  EXPECT_NE(css.find("font-family: 'Textoril Liberation Sans 0123', 'Arial', 'Liberation Sans';"), std::string::npos)
      << css;
  EXPECT_NE(css.find("text-rendering: geometricPrecision;"), std::string::npos);
  EXPECT_EQ(htmlPreStyle(arial13()).find("text-rendering"), std::string::npos) << "today's page stays as it was";
}

// Glyph colours: each line's text in one box whose gradient, clipped to the
// glyphs, colours them; blanks carry none, markup stays escaped, a line of
// blanks gets no box, and the page's style sheet clips the boxes.
TEST(HtmlFragment, ColouredLinesKeepTheirTextWhole) {
  GlyphWidthTable advances;
  advances.advanceWidth['a'] = 4 * kAdvanceUnitsPerPixel;
  advances.advanceWidth['&'] = 6 * kAdvanceUnitsPerPixel;
  advances.advanceWidth[' '] = 3 * kAdvanceUnitsPerPixel;
  struct Case {
    std::string bytes;
    std::vector<uint16_t> colours;
    std::string content;
  };
  const Case cases[] = {
      {"aa", {0xF00, 0xF00}, "<span style=\"background-image:linear-gradient(#f00,#f00)\">aa</span>"},
      {"a a&\r\n  \r\n&",
       {0x0A0, 0x123, 0x0A0, 0x00F, 0, 0, 0xFFF, 0xFFF, 0, 0, 0x000},
       "<span style=\"background-image:linear-gradient(90deg,#0a0 11px,#00f 0)\">a a&amp;</span>\n  \n"
       "<span style=\"background-image:linear-gradient(#000,#000)\">&amp;</span>"},
  };
  for (const Case& c : cases) {
    HtmlPageExtras extras;
    extras.glyphColours = &c.colours;
    extras.glyphAdvances = &advances;
    EXPECT_EQ(preContent(htmlPreFragment(c.bytes, arial13(), extras)), "\n" + c.content) << c.bytes;
    const std::string page = htmlPage(c.bytes, arial13(), "t", extras);
    EXPECT_LT(page.find("pre span { -webkit-background-clip: text; background-clip: text; color: transparent;"),
              page.find("</head>"));
  }
  // Without the table there is nothing to place the colours by: black text.
  HtmlPageExtras noTable;
  noTable.glyphColours = &cases[0].colours;
  EXPECT_EQ(htmlPage("aa", arial13(), "t", noTable), htmlPage("aa", arial13(), "t"));
}

TEST(HtmlFragment, PageHoldsTheHeadStyleAndTheBackground) {
  HtmlPageExtras extras;
  extras.darkBackground = true;
  extras.headStyle = "@font-face { font-family: 'x'; }";
  const std::string page = htmlPage("a\r\n", arial13(), "t", extras);
  const size_t head = page.find("</head>");
  EXPECT_LT(page.find("<style>\n@font-face { font-family: 'x'; }\n</style>"), head);
  EXPECT_NE(page.find("<body style=\"margin: 0; background: #000\">"), std::string::npos);
  EXPECT_NE(htmlPreStyle(arial13(), extras).find("color: #fff; background: #000;"), std::string::npos);
  EXPECT_EQ(htmlPage("a\r\n", arial13(), "t"), htmlPage("a\r\n", arial13(), "t", HtmlPageExtras{}));
}
