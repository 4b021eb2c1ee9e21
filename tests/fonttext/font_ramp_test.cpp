// The ramp measured from the fonts scripts/setup installs, on the machine's
// own fontconfig set-up: Tahoma with its bitmap strikes, Arial (Liberation
// Sans) and DejaVu Sans as outlines.
#include "fonttext/font_ramp.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>

#include "engine/line_renderer.h"
#include "fonttext/font_face.h"
#include "fonttext/measuring_face.h"

namespace textoril {
namespace {

// The ink of a glyph counted here from its drawn picture, independently of
// the measuring code: coverage summed over advance x line height.
double countedInk(const FontFace& face, int32_t code) {
  const GlyphImage glyph = face.renderGlyph(static_cast<uint8_t>(code), 0);
  double sum = 0.0;
  for (const uint8_t c : glyph.coverage) sum += c / 255.0;
  const double cell = face.advance(static_cast<uint8_t>(code)) / double(kAdvanceUnitsPerPixel) * face.lineHeight();
  return cell > 0.0 ? sum / cell : 0.0;
}

TEST(FontRamp, LevelsAreTheMeasuredInkSortedAndCellsFitOnlyThem) {
  const MeasuringFaceRequest fonts[] = {{"Tahoma", 8}, {"Arial", 10}, {"DejaVu Sans", 9}};
  for (const MeasuringFaceRequest& request : fonts) {
    const std::optional<MeasuringFace> measured = openMeasuringFace(request);
    ASSERT_TRUE(measured) << request.faceName;
    const FontFace& face = *measured->face;
    const GlyphWidthTable& table = measured->table;
    for (const int32_t charset : {0, 1}) {
      for (const int32_t blankChoice : {0, 1, 2}) {
        SCOPED_TRACE(request.faceName + " charset " + std::to_string(charset) + " blank " +
                     std::to_string(blankChoice));
        const FontRamp ramp = buildFontRamp(face, table, Charset{charset}, Blank{blankChoice});
        const std::vector<MeasuredInk>& levels = ramp.built.levels;
        ASSERT_GE(static_cast<int32_t>(levels.size()), kMinInkRampLevels);
        ASSERT_LE(static_cast<int32_t>(levels.size()), kMaxInkRampLevels);
        ASSERT_EQ(ramp.built.ramp.levels(), static_cast<int32_t>(levels.size()));

        const int32_t blank = blankCharacter(Blank{blankChoice});
        EXPECT_EQ(levels.back().code, blank);
        int32_t widest = table.advanceWidth[static_cast<size_t>(blank)];
        for (size_t i = 0; i < levels.size(); ++i) {
          const int32_t code = levels[i].code;
          EXPECT_NEAR(levels[i].share, countedInk(face, code), 1e-9) << "code " << code;
          if (i > 0) {
            EXPECT_LE(levels[i].share, levels[i - 1].share) << "code " << code;
          }
          if (i + 1 == levels.size()) break;
          EXPECT_EQ(ramp.built.ramp.inkCodes[i], code);
          EXPECT_NE(code, blank);
          EXPECT_TRUE(charset == 0 ? std::isalnum(code) != 0 : code >= 33 && code <= 126) << "code " << code;
          widest = std::max(widest, table.advanceWidth[static_cast<size_t>(code)]);
        }
        // Cells as wide as the widest ramp character or the blank, never the
        // widest of all 256 glyphs; the advances themselves stay.
        EXPECT_EQ(ramp.narrowTable.maxAdvance, widest);
        EXPECT_LT(ramp.narrowTable.maxAdvance, table.maxAdvance);
        EXPECT_EQ(ramp.narrowTable.advanceWidth, table.advanceWidth);
        EXPECT_EQ(ramp.narrowTable.lineHeight, table.lineHeight);
        EXPECT_FLOAT_EQ(ramp.narrowTable.cellAspect,
                        static_cast<float>(widest / double(kAdvanceUnitsPerPixel) / table.lineHeight));
      }
    }
  }
}

TEST(FontRamp, OnlyTheCandidatesAndTheBlankAreMeasured) {
  const std::optional<MeasuringFace> measured = openMeasuringFace({"DejaVu Sans", 9});
  ASSERT_TRUE(measured);
  const std::array<double, 256> letters = measureFaceInkShares(*measured->face, Charset{0}, Blank{2});
  EXPECT_GT(letters['M'], letters['i']);
  EXPECT_GT(letters['_'], 0.0);    // the blank, so that a ramp can start above it
  EXPECT_EQ(letters['#'], 0.0);    // a symbol, not a letter
  EXPECT_EQ(letters[0xC4], 0.0);   // beyond ASCII
  const std::array<double, 256> symbols = measureFaceInkShares(*measured->face, Charset{1}, Blank{0});
  EXPECT_GT(symbols['#'], symbols['.']);
  EXPECT_EQ(symbols[' '], 0.0);
  EXPECT_EQ(symbols[0xA0], 0.0);   // the no-break space, blank of another choice
}

}  // namespace
}  // namespace textoril
