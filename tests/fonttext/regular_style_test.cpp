// The chooser's regular style: the upright face of normal width and weight,
// whatever the family calls it, on the fonts scripts/setup installs.
#include "fonttext/regular_style.h"

#include <gtest/gtest.h>

namespace textoril {
namespace {

TEST(RegularStyle, PicksUprightThenNormalWidthThenRegularWeight) {
  struct Case {
    const char* trap;
    std::vector<StyleCandidate> candidates;
    const char* regular;
  };
  const Case cases[] = {
      {"oblique listed first", {{"Oblique", 80, 110, 100}, {"Book", 80, 0, 100}, {"Bold", 200, 0, 100}}, "Book"},
      {"condensed at the same weight",
       {{"Condensed", 80, 0, 75}, {"Condensed Italic", 80, 100, 75}, {"Book", 80, 0, 100}},
       "Book"},
      {"no regular weight: the lighter of two as near", {{"Demi", 180, 0, 100}, {"Light", 50, 0, 100}}, "Light"},
      {"medium over bold", {{"Bold", 200, 0, 100}, {"Roman", 100, 0, 100}}, "Roman"},
      {"only italics", {{"Bold Italic", 200, 100, 100}, {"Medium Italic", 100, 100, 100}}, "Medium Italic"},
      {"nothing", {}, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(pickRegularStyle(c.candidates), c.regular) << c.trap;
}

// Installed families whose regular style is not called "Regular", or whose
// first listed style is slanted or condensed.
TEST(RegularStyle, OfInstalledFamilies) {
  struct Case {
    const char* family;
    const char* regular;
  };
  const Case cases[] = {
      {"DejaVu Sans", "Book"},       {"DejaVu Serif", "Book"},       {"DejaVu Sans Mono", "Book"},
      {"Nimbus Sans [urw]", "Regular"}, {"Nimbus Sans [UKWN]", "Regular"}, {"URW Gothic [urw]", "Book"},
      {"C059 [urw]", "Roman"},       {"URW Bookman [urw]", "Light"}, {"Liberation Sans", "Regular"},
      {"Tahoma", "Regular"},
  };
  for (const Case& c : cases) EXPECT_EQ(pickRegularStyle(familyStyles(c.family)), c.regular) << c.family;
  EXPECT_TRUE(familyStyles("No Such Family Textoril").empty());
}

}  // namespace
}  // namespace textoril
