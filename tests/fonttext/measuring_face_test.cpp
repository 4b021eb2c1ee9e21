// The measuring font both front ends open, on the machine's fontconfig set-up
// (Debian's defaults: hint style slight) with the fonts scripts/setup installs.
#include "fonttext/measuring_face.h"
#include "fonttext/font_resolution.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace textoril {
namespace {

double px(int32_t fixed) { return fixed / static_cast<double>(kAdvanceUnitsPerPixel); }

TEST(MeasuringFace, EmHeightRoundsPointsAtTheResolutionHalvesUp) {
  struct Case {
    int points;
    double dpi;
    int pixels;
  };
  const Case cases[] = {{8, 96.0, 11}, {10, 96.0, 13}, {9, 96.0, 12}, {8, 120.0, 13}, {3, 84.0, 4}, {1, 36.0, 1}};
  for (const Case& c : cases) EXPECT_EQ(emHeightPixels(c.points, c.dpi), c.pixels) << c.points << " pt at " << c.dpi;
}

TEST(MeasuringFace, OpensTheChoiceAtItsPixelSizeWithTheBrowsersAdvances) {
  struct Case {
    const char* face;
    int points;
    bool bold;
    double dpi;
    int pixelSize;
    const char* family;
    unsigned char code;
    double advancePx;  // as the browser lays the code out at that size
  };
  const Case cases[] = {
      // Tahoma's strike at 11 px: whole-pixel advances where the strike holds the glyph.
      {"Tahoma", 8, false, 96.0, 11, "Tahoma", 'k', 5.0},
      {"Tahoma", 8, false, 96.0, 11, "Tahoma", 'M', 8.0},
      // Outline fonts under slight hinting: the unhinted advance.
      {"Arial", 10, false, 96.0, 13, "Liberation Sans", 'n', 7.230},
      {"Arial", 10, false, 96.0, 13, "Liberation Sans", 'M', 10.829},
      {"DejaVu Sans", 9, false, 96.0, 12, "DejaVu Sans", 'M', 10.354},
      {"DejaVu Sans", 9, false, 120.0, 15, "DejaVu Sans", 'M', 12.942},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.face) + " " + std::to_string(c.points) + " pt at " + std::to_string(c.dpi));
    const auto face = openMeasuringFace({c.face, c.points, c.bold, false, c.dpi});
    ASSERT_TRUE(face);
    ASSERT_TRUE(face->face);
    EXPECT_EQ(face->pixelSize, c.pixelSize);
    EXPECT_EQ(face->family, c.family);
    EXPECT_TRUE(face->familyFound);
    EXPECT_NEAR(px(face->table.advanceWidth[c.code]), c.advancePx, 0.001);
    EXPECT_EQ(face->table.advanceWidth[c.code], face->face->advance(c.code));
    EXPECT_EQ(face->table.lineHeight, face->face->lineHeight());
    EXPECT_GT(face->table.maxAdvance, 0);
  }
}

TEST(MeasuringFace, BoldAndItalicOpenTheirOwnFaces) {
  const auto regular = openMeasuringFace({"Arial", 10, false, false, 96.0});
  const auto bold = openMeasuringFace({"Arial", 10, true, false, 96.0});
  const auto italic = openMeasuringFace({"DejaVu Sans", 10, false, true, 96.0});
  const auto upright = openMeasuringFace({"DejaVu Sans", 10, false, false, 96.0});
  ASSERT_TRUE(regular && bold && italic && upright);
  // Liberation Sans Bold is wider in 'n' (1251 against 1139 of 2048 units).
  EXPECT_NEAR(px(bold->table.advanceWidth['n']), 1251 * 13 / 2048.0, 0.001);
  EXPECT_NEAR(px(regular->table.advanceWidth['n']), 1139 * 13 / 2048.0, 0.001);
  EXPECT_NE(italic->table.advanceWidth, upright->table.advanceWidth);
}

TEST(MeasuringFace, AnUnknownFamilyStillMeasuresWithTheStandIn) {
  const auto face = openMeasuringFace({"No Such Family Textoril", 10, false, false, 96.0});
  ASSERT_TRUE(face);
  EXPECT_FALSE(face->familyFound);
  EXPECT_FALSE(face->family.empty());
  EXPECT_GT(face->table.lineHeight, 0);
}

// A font list names one foundry's font of a family "Family [foundry]"
// (fonts-urw-base35 installs Nimbus Sans as OpenType, foundry UKWN, and as
// Type 1, foundry urw). That name must reach the font itself, not the
// configuration's stand-in for an unknown family.
TEST(MeasuringFace, AFoundryInBracketsOpensThatFoundrysFont) {
  struct Case {
    const char* face;
    bool found;
    const char* fileEnds;  // one of the file names the foundry's font may have
    const char* otherEnd;
  };
  const Case cases[] = {
      {"Nimbus Sans [urw]", true, ".t1", ".pfb"},
      {"Nimbus Sans [UKWN]", true, ".otf", ".otf"},
      {"Nimbus Sans", true, "", ""},
      {"Nimbus Sans [nobody]", false, "", ""},
  };
  const auto standIn = openMeasuringFace({"No Such Family Textoril", 8, false, false, 96.0});
  ASSERT_TRUE(standIn);
  for (const Case& c : cases) {
    const auto face = openMeasuringFace({c.face, 8, false, false, 96.0});
    ASSERT_TRUE(face) << c.face;
    EXPECT_EQ(face->familyFound, c.found) << c.face;
    if (!c.found) continue;
    EXPECT_EQ(face->family, "Nimbus Sans") << c.face;
    // Measured as Nimbus Sans, not as the stand-in's lines and widths.
    EXPECT_NE(face->table.advanceWidth, standIn->table.advanceWidth) << c.face;
    FontRequest request;
    request.family = c.face;
    request.pixelSize = 11;
    const auto resolved = resolveFont(request);
    ASSERT_TRUE(resolved) << c.face;
    const std::string& file = resolved->file;
    auto endsWith = [&file](const std::string& end) {
      return file.size() >= end.size() && file.compare(file.size() - end.size(), end.size(), end) == 0;
    };
    EXPECT_TRUE(endsWith(c.fileEnds) || endsWith(c.otherEnd)) << c.face << ": " << file;
  }
}

TEST(MeasuringFace, SplitsAFoundryOffOnlyWhereTheNameEndsInOne) {
  struct Case {
    const char* listed;
    const char* family;
    const char* foundry;
  };
  const Case cases[] = {
      {"Nimbus Sans [urw]", "Nimbus Sans", "urw"},
      {"Nimbus Sans [URW ]", "Nimbus Sans", "URW "},  // two foundries differ by the blank
      {"Arial", "Arial", ""},
      {"[urw]", "[urw]", ""},
      {"Sans []", "Sans []", ""},
      {"A [b] c", "A [b] c", ""},
      {"A [b [c]", "A [b", "c"},
  };
  for (const Case& c : cases) {
    const FamilyAndFoundry name = splitFoundry(c.listed);
    EXPECT_EQ(name.family, c.family) << c.listed;
    EXPECT_EQ(name.foundry, c.foundry) << c.listed;
  }
}

TEST(MeasuringFace, RefusesWhatNoFontCanBeMadeOf) {
  struct Case {
    const char* face;
    int points;
    double dpi;
  };
  const Case cases[] = {{"", 8, 96.0}, {"Arial", 0, 96.0}, {"Arial", -3, 96.0}, {"Arial", 3073, 96.0}};
  for (const Case& c : cases) EXPECT_FALSE(openMeasuringFace({c.face, c.points, false, false, c.dpi})) << c.face << c.points;
  // The largest em height still opens.
  const auto largest = openMeasuringFace({"DejaVu Sans", 3072, false, false, 96.0});
  ASSERT_TRUE(largest);
  EXPECT_EQ(largest->pixelSize, kLargestPixelSize);
}

}  // namespace
}  // namespace textoril
