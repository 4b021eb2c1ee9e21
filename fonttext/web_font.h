// A font carried inside an HTML page: its @font-face rule with the font file
// as a data: URL, under a family name no system has installed.
#pragma once

#include <string>
#include <string_view>

namespace textoril {

struct WebFont {
  std::string family;      // the private family name (webFontFamily)
  std::string_view woff2;  // the font file
  bool bold = false;       // declared as the page's weight and slant, so no
  bool italic = false;     // browser synthesises either on top of the file
};

// "Textoril " + the real family + a hash of the file: two pages with
// different subsets of one font keep apart when their blocks share a page.
std::string webFontFamily(std::string_view realFamily, std::string_view woff2);

// @font-face { font-family: '...'; src: url(data:font/woff2;base64,...)
// format('woff2'); font-weight; font-style; font-display: block; }
std::string fontFaceRule(const WebFont& font);

// Standard base64 with padding, no line breaks.
std::string base64(std::string_view bytes);

}  // namespace textoril
