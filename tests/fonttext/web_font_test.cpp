// The carried font's rule: the file as a base64 data: URL under a family
// name that stays apart per subset.
#include "fonttext/web_font.h"

#include <gtest/gtest.h>

namespace textoril {
namespace {

TEST(WebFont, Base64AsTheStandardsTestVectors) {
  // Lengths 0 to 6 cover each remainder modulo 3, hence no, two or one '='. The last case needs
  // its explicit length 3 to keep the zero byte: FF FE 00 splits into 63, 63, 56, 0, giving
  // "//4A".
  const std::pair<std::string, std::string> cases[] = {
      {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}, {std::string("\xFF\xFE\x00", 3), "//4A"},
  };
  for (const auto& [bytes, text] : cases) EXPECT_EQ(base64(bytes), text) << bytes;
}

TEST(WebFont, FamilyNamesStayApartPerFileAndSafeInCss) {
  const std::string a = webFontFamily("Liberation Sans", "one file");
  EXPECT_EQ(a.rfind("Textoril Liberation Sans ", 0), 0u);
  EXPECT_NE(a, webFontFamily("Liberation Sans", "another file"));
  EXPECT_EQ(a, webFontFamily("Liberation Sans", "one file"));
  // Inside a quoted CSS family name, a quote or backslash could end or alter the string, and '<'
  // could close the page's style element.
  EXPECT_EQ(webFontFamily("O'Neil \"x\" <b>", "f").find_first_of("'\"<>\\"), std::string::npos);
}

TEST(WebFont, RuleDeclaresTheFileWeightAndSlant) {
  // The bytes "foo" must reappear below as Zm9v, and the two true flags as weight 700 and italic.
  const std::string rule = fontFaceRule(WebFont{"Textoril X 1", "foo", true, true});
  EXPECT_NE(rule.find("font-family: 'Textoril X 1';"), std::string::npos);
  EXPECT_NE(rule.find("src: url(data:font/woff2;base64,Zm9v) format('woff2');"), std::string::npos);
  EXPECT_NE(rule.find("font-weight: 700;"), std::string::npos);
  EXPECT_NE(rule.find("font-style: italic;"), std::string::npos);
}

}  // namespace
}  // namespace textoril
