// Fonts are resolved and measured on the machine's own fontconfig set-up
// (Debian's defaults: hint style slight, anti-aliasing and embedded bitmaps
// on), with the fonts scripts/setup installs.
#include "fonttext/font_face.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "engine/glyph_width_table.h"
#include "tests/fonttext/expected_settings.h"
#include "fonttext/measuring_face.h"

namespace textoril {
namespace {

std::unique_ptr<FontFace> openFont(const std::string& family, double px, int weight = 400, bool italic = false) {
  const auto resolved = resolveFont({family, px, weight, italic});
  if (!resolved) return nullptr;
  return FontFace::open(*resolved, px);
}

double px(int32_t fixed) { return fixed / static_cast<double>(kAdvanceUnitsPerPixel); }

bool endsWith(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

TEST(FontResolution, FindsTheFileAndFamilyTheBrowserUses) {
  struct Case {
    const char* family;
    int weight;
    bool italic;
    const char* fileTail;
    const char* resolvedFamily;
  };
  const Case cases[] = {
      {"Arial", 400, false, "/LiberationSans-Regular.ttf", "Liberation Sans"},
      {"arial", 700, false, "/LiberationSans-Bold.ttf", "Liberation Sans"},
      {"Arial", 400, true, "/LiberationSans-Italic.ttf", "Liberation Sans"},
      {"Arial", 700, true, "/LiberationSans-BoldItalic.ttf", "Liberation Sans"},
      {"Times New Roman", 400, false, "/LiberationSerif-Regular.ttf", "Liberation Serif"},
      {"Courier New", 400, false, "/LiberationMono-Regular.ttf", "Liberation Mono"},
      {"Tahoma", 400, false, "/wine/fonts/tahoma.ttf", "Tahoma"},
      {"DejaVu Sans", 400, false, "/DejaVuSans.ttf", "DejaVu Sans"},
      {"DejaVu Sans", 700, false, "/DejaVuSans-Bold.ttf", "DejaVu Sans"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.family) + " " + std::to_string(c.weight) + (c.italic ? " italic" : ""));
    const auto font = resolveFont({c.family, 13, c.weight, c.italic});
    ASSERT_TRUE(font);
    EXPECT_TRUE(endsWith(font->file, c.fileTail)) << font->file;
    EXPECT_EQ(font->faceIndex, 0);
    EXPECT_EQ(font->family, c.resolvedFamily);
    EXPECT_TRUE(font->familyFound);
  }
}

TEST(FontResolution, AnUnknownFamilyFallsBackToFontconfigsBestGuessAndSaysSo) {
  const auto font = resolveFont({"Textoril No Such Family", 12, 400, false});
  ASSERT_TRUE(font);
  EXPECT_FALSE(font->familyFound);
  EXPECT_FALSE(font->file.empty());
  EXPECT_FALSE(font->family.empty());
  // The fallback must itself resolve as found, so a page naming it second
  // lands on the same file.
  const auto again = resolveFont({font->family, 12, 400, false});
  ASSERT_TRUE(again);
  EXPECT_TRUE(again->familyFound);
  EXPECT_EQ(again->file, font->file);
}

TEST(FontResolution, ReadsTheDesktopsRenderingSettings) {
  for (const char* family : {"Arial", "Tahoma", "DejaVu Sans"}) {
    SCOPED_TRACE(family);
    const auto font = resolveFont({family, 12, 400, false});
    ASSERT_TRUE(font);
    EXPECT_EQ(font->settings.hintStyle, HintStyle::Slight);
    EXPECT_TRUE(font->settings.antialias);
    EXPECT_TRUE(font->settings.embeddedBitmaps);
    EXPECT_FALSE(font->settings.autohint);
  }
}

// Figures read glyph by glyph from the browser under the default settings.
TEST(FontFace, AdvancesAreLinearForOutlinesAndWholeForStrikeGlyphs) {
  struct Case {
    const char* family;
    double size;
    unsigned char code;
    double advance;  // px
    bool strike;
  };
  const Case cases[] = {
      {"Arial", 13, 'n', 7.230, false},
      {"Arial", 13, 'M', 10.829, false},
      {"Arial", 13, ' ', 3.612, false},
      {"Arial", 13, 0xA0, 3.612, false},
      // Tahoma has bitmap strikes at 11 px: their glyphs keep whole advances,
      // the glyphs the strike lacks (the ordinary space) stay linear.
      {"Tahoma", 11, 'k', 5, true},
      {"Tahoma", 11, 'M', 8, true},
      {"Tahoma", 11, 'H', 7, true},
      {"Tahoma", 11, '%', 11, true},
      {"Tahoma", 11, ':', 4, true},
      {"Tahoma", 11, 0xA0, 3, true},
      {"Tahoma", 11, ' ', 3.432, false},
      // No strike at 14 px: everything linear.
      {"Tahoma", 14, 'M', 10.794, false},
      {"DejaVu Sans", 12, 'M', 10.354, false},
      {"DejaVu Sans", 12, ' ', 3.8145, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.family) + " " + std::to_string(c.size) + " code " + std::to_string(c.code));
    const auto face = openFont(c.family, c.size);
    ASSERT_TRUE(face);
    EXPECT_NEAR(px(face->advance(c.code)), c.advance, 0.0005);
    EXPECT_EQ(face->advanceFromStrike(c.code), c.strike);
    if (c.strike) {
      EXPECT_EQ(face->advance(c.code) % kAdvanceUnitsPerPixel, 0);
    }
  }
}

TEST(FontFace, LinearAdvancesScaleWithTheSize) {
  // Outside strikes an advance is the design width times size / em, so two
  // sizes' advances keep the sizes' ratio to within FreeType's rounding.
  for (const char* family : {"Arial", "DejaVu Sans", "Tahoma"}) {
    const auto small = openFont(family, 14);
    const auto large = openFont(family, 28);
    ASSERT_TRUE(small && large);
    for (int code = 32; code < 127; ++code) {
      const auto c = static_cast<uint8_t>(code);
      EXPECT_NEAR(2.0 * small->advance(c), static_cast<double>(large->advance(c)), 2.0) << family << " code " << code;
    }
  }
}

TEST(FontFace, CodeZeroIsZeroAndEveryOtherCodeIsMeasured) {
  const auto face = openFont("Arial", 13);
  ASSERT_TRUE(face);
  EXPECT_EQ(face->advance(0), 0);
  for (int code = 1; code < 256; ++code) {
    // Control codes and the undefined codes get whatever glyph the font maps
    // (its .notdef here), never a zero that would hide them from maxAdvance.
    EXPECT_GT(face->advance(static_cast<uint8_t>(code)), 0) << "code " << code;
  }
  // Codes 0x80..0x9F are read as Windows-1252, not Latin-1: the euro sign and
  // the em dash are real glyphs with their own widths.
  EXPECT_NE(face->advance(0x80), face->advance(0x81));
  EXPECT_NEAR(px(face->advance(0x97)), 13.0, 0.001);  // em dash: one em
  EXPECT_EQ(face->advance(0x81), face->advance(0x01));  // both .notdef
}

// Baselines as the browser's screenshots show them.
TEST(FontFace, LineHeightIsAscentPlusDescentOfTheSizeMetrics) {
  struct Case {
    const char* family;
    double size;
    int lineHeight;
    int baseline;
  };
  const Case cases[] = {
      {"Arial", 13, 15, 12},
      // Rounded design ascent 11 and descent 3 leave one pixel of the 15,
      // which goes below the baseline.
      {"DejaVu Sans", 12, 15, 11},
      // At 11 px FreeType reports the bitmap strike's own line metrics; the
      // baseline still follows the design ascent (8) plus half the leading.
      {"Tahoma", 11, 12, 9},
      {"Tahoma", 14, 14, 11},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.family) + " " + std::to_string(c.size));
    const auto face = openFont(c.family, c.size);
    ASSERT_TRUE(face);
    EXPECT_EQ(face->lineHeight(), c.lineHeight);
    EXPECT_EQ(face->baseline(), c.baseline);
  }
}

TEST(FontFace, ASymbolFontIsMeasuredThroughItsSymbolMap) {
  // Marlett (from Wine) has no Unicode map: its glyphs sit at U+F000 + code.
  const auto font = resolveFont({"Marlett", 16, 400, false});
  ASSERT_TRUE(font);
  ASSERT_TRUE(font->familyFound);
  const auto face = FontFace::open(*font, 16);
  ASSERT_TRUE(face);
  // Its glyphs are the window-button symbols; at least two differ in width
  // from the .notdef that every unmapped code would get.
  int distinct = 0;
  for (int code = 0x20; code < 0x80; ++code) distinct += face->advance(static_cast<uint8_t>(code)) != face->advance(1);
  EXPECT_GT(distinct, 1);
}

TEST(FontFace, RefusesWhatCannotBeMeasured) {
  auto font = resolveFont({"Arial", 13, 400, false});
  ASSERT_TRUE(font);
  EXPECT_FALSE(FontFace::open(*font, 0.0));
  EXPECT_FALSE(FontFace::open(*font, -3.0));
  font->file = "/nonexistent/font.ttf";
  EXPECT_FALSE(FontFace::open(*font, 13.0));
}

TEST(GlyphWidthTableOf, TakesTheFacesAdvancesAndLineHeight) {
  const auto face = openFont("Arial", 13);
  ASSERT_TRUE(face);
  const GlyphWidthTable table = glyphWidthTableOf(*face);
  for (int code = 0; code < 256; ++code) EXPECT_EQ(table.advanceWidth[static_cast<size_t>(code)], face->advance(static_cast<uint8_t>(code)));
  EXPECT_EQ(table.lineHeight, 15);
  EXPECT_EQ(table.maxAdvance, *std::max_element(face->advances().begin(), face->advances().end()));
}

int inkSum(const GlyphImage& image) {
  int sum = 0;
  for (const uint8_t value : image.coverage) sum += value;
  return sum;
}

TEST(FontFace, RendersStrikeGlyphsAsStoredAndOutlinesAntiAliased) {
  const auto tahoma = openFont("Tahoma", 11);
  ASSERT_TRUE(tahoma);
  const GlyphImage k = tahoma->renderGlyph('k');
  EXPECT_TRUE(k.fromStrike);
  ASSERT_GT(k.width * k.height, 0);
  for (const uint8_t value : k.coverage) EXPECT_TRUE(value == 0 || value == 255);
  // At a fractional pen position the stored bitmap is resampled one column
  // wider, its ink kept and moved right.
  const GlyphImage kQuarter = tahoma->renderGlyph('k', kAdvanceUnitsPerPixel / 4);
  EXPECT_TRUE(kQuarter.fromStrike);
  EXPECT_EQ(kQuarter.width, k.width + 1);
  EXPECT_EQ(kQuarter.left, k.left);
  EXPECT_NEAR(inkSum(kQuarter), inkSum(k), k.height * k.width);
  // The space is not in the strike: drawn (as nothing) from the outline.
  const GlyphImage space = tahoma->renderGlyph(' ');
  EXPECT_FALSE(space.fromStrike);
  EXPECT_EQ(inkSum(space), 0);

  const auto arial = openFont("Arial", 13);
  ASSERT_TRUE(arial);
  const GlyphImage n = arial->renderGlyph('n');
  EXPECT_FALSE(n.fromStrike);
  bool grey = false;
  for (const uint8_t value : n.coverage) grey |= value > 0 && value < 255;
  EXPECT_TRUE(grey);
  EXPECT_EQ(n.top, 7);  // x-height 6.75 px, light hinting snaps it to 7
  EXPECT_EQ(static_cast<int>(n.coverage.size()), n.width * n.height);

  // A glyph drawn half a pixel further right carries about the same ink,
  // moved: the picture differs but no coverage is lost.
  const GlyphImage shifted = arial->renderGlyph('n', kAdvanceUnitsPerPixel / 2);
  EXPECT_NE(shifted.coverage, n.coverage);
  EXPECT_NEAR(inkSum(shifted), inkSum(n), inkSum(n) * 0.05);
  EXPECT_EQ(arial->renderGlyph(0).coverage.size(), 0u);
}

TEST(FontFace, GlyphsStayInsideTheirLine) {
  for (auto [family, size] : {std::pair<const char*, double>{"Arial", 13}, {"Tahoma", 11}, {"DejaVu Sans", 12}}) {
    const auto face = openFont(family, size);
    ASSERT_TRUE(face);
    for (const char* letters : {"ABCDEFGHIJKLMNOPQRSTUVWXYZ", "abcdefghijklmnopqrstuvwxyz", "0123456789"}) {
      for (const char* p = letters; *p; ++p) {
        SCOPED_TRACE(std::string(family) + " '" + *p + "'");
        const GlyphImage glyph = face->renderGlyph(static_cast<uint8_t>(*p));
        ASSERT_GT(glyph.height, 0);
        EXPECT_LE(glyph.top, face->baseline());                               // not above the line
        EXPECT_LE(glyph.height - glyph.top, face->lineHeight() - face->baseline());  // not below it
        EXPECT_GE(glyph.left, -1);
        EXPECT_LE(glyph.left + glyph.width, static_cast<int>(std::ceil(px(face->advance(static_cast<uint8_t>(*p))))) + 2);
      }
    }
  }
}

// Run by ctest under fontconfig files that force one setting for every font,
// as a desktop may be set up; skipped under the desktop's own set-up.
class DesktopSetting : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto forced = expectedSettings();
    if (!forced) GTEST_SKIP() << "needs a fontconfig file that forces a setting";
    expected = *forced;
  }
  bool hinted() const { return expected.hintStyle == HintStyle::Medium || expected.hintStyle == HintStyle::Full; }
  ExpectedSettings expected;
};

TEST_F(DesktopSetting, TheForcedSettingIsRead) {
  for (const char* family : {"Arial", "Tahoma", "DejaVu Sans"}) {
    const auto font = resolveFont({family, 12, 400, false});
    ASSERT_TRUE(font);
    EXPECT_TRUE(matches(expected, font->settings)) << family;
  }
}

TEST_F(DesktopSetting, AdvancesFollowTheHinting) {
  const auto arial = openFont("Arial", 13);
  ASSERT_TRUE(arial);
  if (hinted()) {
    // Hinted outlines: whole-pixel widths, for every code.
    EXPECT_EQ(arial->advance('n'), 7 * kAdvanceUnitsPerPixel);
    EXPECT_EQ(arial->advance('M'), 11 * kAdvanceUnitsPerPixel);
    EXPECT_EQ(arial->advance(' '), 4 * kAdvanceUnitsPerPixel);
    for (const char* family : {"Arial", "Tahoma", "DejaVu Sans"}) {
      const auto face = openFont(family, 12);
      ASSERT_TRUE(face);
      for (int code = 0; code < 256; ++code) {
        EXPECT_EQ(face->advance(static_cast<uint8_t>(code)) % kAdvanceUnitsPerPixel, 0) << family << " code " << code;
      }
    }
  } else {
    EXPECT_NEAR(px(arial->advance('n')), 7.230, 0.0005);
    EXPECT_NEAR(px(arial->advance(' ')), 3.612, 0.0005);
  }
  // The strike's glyphs keep their stored widths under every setting, also
  // where fontconfig turns embedded bitmaps off: the browser uses them anyway.
  const auto tahoma = openFont("Tahoma", 11);
  ASSERT_TRUE(tahoma);
  EXPECT_EQ(tahoma->advance('k'), 5 * kAdvanceUnitsPerPixel);
  EXPECT_EQ(tahoma->advance('M'), 8 * kAdvanceUnitsPerPixel);
  EXPECT_TRUE(tahoma->advanceFromStrike('k'));
}

TEST_F(DesktopSetting, GlyphsAreAntiAliasedUnlessTurnedOff) {
  const auto arial = openFont("Arial", 13);
  ASSERT_TRUE(arial);
  const GlyphImage glyph = arial->renderGlyph('a');
  ASSERT_GT(inkSum(glyph), 0);
  bool grey = false;
  for (const uint8_t value : glyph.coverage) grey |= value > 0 && value < 255;
  EXPECT_EQ(grey, expected.antialias.value_or(true));
}

}  // namespace
}  // namespace textoril
