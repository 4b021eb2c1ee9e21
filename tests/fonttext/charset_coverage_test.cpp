// Fonts that lack the charset's characters: symbol and dingbat fonts (with a
// symbol map only, or mapping letters to pictograms under other names) are
// found, text fonts are not; the notice names the font and the counts.
#include "fonttext/charset_coverage.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "fonttext/measuring_face.h"

namespace textoril {
namespace {

struct CoverageCase {
  const char* font;
  Charset charset;
  int missing;  // -1: fewer than half, the exact count not held
};

class CharsetCoverageTest : public testing::TestWithParam<CoverageCase> {};

TEST_P(CharsetCoverageTest, MissingCharactersAreCountedAndSaid) {
  const CoverageCase& c = GetParam();
  const std::optional<MeasuringFace> face = openMeasuringFace({c.font, 10});
  ASSERT_TRUE(face && face->familyFound) << c.font << " is not installed (scripts/setup installs it)";
  const CharsetCoverage coverage = charsetCoverage(*face, c.charset);
  const std::string notice = missingCharactersNotice(*face, c.charset);
  if (c.missing < 0) {
    EXPECT_LT(coverage.missing * 2, coverage.characters) << c.font;
    EXPECT_EQ(notice, "") << c.font;
    return;
  }
  EXPECT_EQ(coverage.missing, c.missing) << c.font;
  EXPECT_NE(notice.find(face->family), std::string::npos) << notice;
  EXPECT_NE(notice.find(std::to_string(c.missing) + " der " + std::to_string(coverage.characters)), std::string::npos)
      << notice;
}

INSTANTIATE_TEST_SUITE_P(
    Fonts, CharsetCoverageTest,
    testing::Values(
        // A symbol map only: nothing of either charset.
        CoverageCase{"Webdings", Charset::withSymbols, 94}, CoverageCase{"Wingdings", Charset::lettersAndDigits, 62},
        // Every ASCII code mapped, each to a dingbat ("a1", "a20"...).
        CoverageCase{"D050000L", Charset::withSymbols, 94},
        // Digits and some punctuation are themselves; letters are Greek, "\"" is "universal".
        CoverageCase{"Standard Symbols PS", Charset::withSymbols, 61},
        CoverageCase{"Standard Symbols PS", Charset::lettersAndDigits, 52},
        // Text fonts: nothing said.
        CoverageCase{"DejaVu Sans", Charset::withSymbols, -1}, CoverageCase{"Tahoma", Charset::withSymbols, -1},
        CoverageCase{"Liberation Mono", Charset::lettersAndDigits, -1},
        CoverageCase{"Nimbus Roman", Charset::withSymbols, -1}, CoverageCase{"cmr10", Charset::withSymbols, -1}),
    [](const testing::TestParamInfo<CoverageCase>& instance) {
      std::string name = std::string(instance.param.font) + "_" + std::to_string(static_cast<int>(instance.param.charset));
      for (char& ch : name) {
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
      }
      return name;
    });

// The font's own repertoire holds only what the font has: never a notice.
TEST(CharsetCoverage, TheFontsRepertoireIsNeverShort) {
  const std::optional<MeasuringFace> face = openMeasuringFace({"Webdings", 10});
  ASSERT_TRUE(face);
  EXPECT_EQ(missingCharactersNotice(*face, Charset::fontRepertoire), "");
}

}  // namespace
}  // namespace textoril
