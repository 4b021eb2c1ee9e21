// What a page or PNG that looks otherwise than the preview changes in the one
// recipe and the one writer: the carried font's table chosen in the recipe
// (or refused for a font whose licence forbids it), the page with its subset,
// the background, and the text file left alone.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "fonttext/conversion_recipe.h"
#include "fonttext/measuring_face.h"
#include "fonttext/portable_table.h"
#include "fonttext/result_file.h"
#include "tests/support/file_bytes.h"
#include "tests/support/font_file_edit.h"

namespace textoril {
namespace {

MeasuringFace openFace(const std::string& family, int points) {
  MeasuringFaceRequest request;
  request.faceName = family;
  request.pointSize = points;
  std::optional<MeasuringFace> face = openMeasuringFace(request);
  EXPECT_TRUE(face.has_value()) << family;
  return face ? std::move(*face) : MeasuringFace{};
}

bool sameAdvances(const GlyphWidthTable& a, const GlyphWidthTable& b) {
  return a.advanceWidth == b.advanceWidth && a.maxAdvance == b.maxAdvance && a.lineHeight == b.lineHeight;
}

// Tahoma 8 has bitmap strikes: the face's table (as the desktop draws it)
// differs from the outline advances a carried subset is laid out with.
TEST(PageRecipe, CarriedFontIsConvertedWithItsPortableTable) {
  const MeasuringFace face = openFace("Tahoma", 8);
  ASSERT_TRUE(face.familyFound);
  const std::optional<GlyphWidthTable> portable =
      portableGlyphWidthTable(face.file, face.faceIndex, face.pixelSize, face.table.lineHeight);
  ASSERT_TRUE(portable.has_value());
  ASSERT_FALSE(sameAdvances(*portable, face.table));

  const ConversionControls controls;
  const GlyphRecipe named = glyphRecipe(&face, controls, PageChoice{});
  EXPECT_FALSE(named.fontCarried);
  EXPECT_TRUE(sameAdvances(named.table, face.table));

  PageChoice page;
  page.carryFont = true;
  const GlyphRecipe carried = glyphRecipe(&face, controls, page);
  EXPECT_TRUE(carried.fontCarried);
  EXPECT_TRUE(carried.notice.empty());
  EXPECT_TRUE(sameAdvances(carried.table, *portable));
  EXPECT_FALSE(carried.darkBackground);

  // The measured ramp narrows the carried table, not the face's.
  ConversionControls fontInk;
  fontInk.toneMode = ToneMode::fontInk;
  const GlyphRecipe ramp = glyphRecipe(&face, fontInk, page);
  ASSERT_TRUE(ramp.measuredRamp.has_value());
  for (const MeasuredInk& level : ramp.measuredRamp->levels) {
    if (level.code <= 0 || level.code > 255) continue;
    EXPECT_EQ(ramp.table.advanceWidth[static_cast<size_t>(level.code)],
              portable->advanceWidth[static_cast<size_t>(level.code)])
        << level.code;
  }
}

TEST(PageRecipe, DarkBackgroundTurnsTheTonesRound) {
  const MeasuringFace face = openFace("DejaVu Sans", 9);
  PageChoice page;
  page.darkBackground = true;
  const ConversionRecipe recipe = conversionRecipe(glyphRecipe(&face, ConversionControls{}, page),
                                                   ConversionControls{}, 200);
  EXPECT_TRUE(recipe.settings.invertTones);
  EXPECT_FALSE(conversionRecipe(glyphRecipe(&face, ConversionControls{}), ConversionControls{}, 200).settings.invertTones);
}

class TemporaryFile {
 public:
  explicit TemporaryFile(const std::string& bytes) {
    path_ = (std::filesystem::temp_directory_path() / ("textoril-page-recipe-" + std::to_string(getpid()) + ".ttf"))
                .string();
    std::ofstream(path_, std::ios::binary) << bytes;
  }
  ~TemporaryFile() { std::remove(path_.c_str()); }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// A copy of a free font marked "restricted licence": not carried, the
// window's and the tool's notice given, the face's own table kept.
TEST(PageRecipe, FontThatForbidsEmbeddingIsNamedOnly) {
  MeasuringFace face = openFace("DejaVu Sans", 9);
  const std::optional<std::string> restricted = test::withFsType(test::readFile(face.file), 0x0002);
  ASSERT_TRUE(restricted.has_value());
  const TemporaryFile copy(*restricted);
  face.file = copy.path();
  face.faceIndex = 0;

  PageChoice page;
  page.carryFont = true;
  const GlyphRecipe recipe = glyphRecipe(&face, ConversionControls{}, page);
  EXPECT_FALSE(recipe.fontCarried);
  EXPECT_TRUE(sameAdvances(recipe.table, face.table));
  EXPECT_NE(recipe.notice.find("erlaubt kein Einbetten"), std::string::npos) << recipe.notice;
  EXPECT_NE(recipe.notice.find("DejaVu Sans"), std::string::npos) << recipe.notice;
}

TEST(PageRecipe, PageCarriesTheSubsetOrSaysWhyNot) {
  MeasuringFace face = openFace("DejaVu Sans", 9);
  const std::string text = "#%@ .\r\n";
  PageLook look;
  look.carryFont = true;
  const ResultFile carried = resultFile(ResultFormat::htmlPage, text, face, face.table, "t", look);
  ASSERT_TRUE(carried.status.ok());
  EXPECT_TRUE(carried.notice.empty());
  EXPECT_NE(carried.bytes.find("@font-face"), std::string::npos);
  EXPECT_NE(carried.bytes.find("data:font/woff2;base64,"), std::string::npos);

  // The file went away between measuring and writing: the page names the font only.
  face.file = "/nonexistent/font.ttf";
  const ResultFile named = resultFile(ResultFormat::htmlPage, text, face, face.table, "t", look);
  ASSERT_TRUE(named.status.ok());
  EXPECT_EQ(named.bytes.find("@font-face"), std::string::npos);
  EXPECT_EQ(named.notice.rfind("Die Schrift kann nicht in die Seite eingebettet werden: ", 0), 0u) << named.notice;
  EXPECT_EQ(named.bytes, resultFile(ResultFormat::htmlPage, text, face, face.table, "t").bytes);
}

// IHDR's colour type: 0 grey, 2 RGB.
int pngColourType(const std::string& png) { return png.size() > 25 ? static_cast<uint8_t>(png[25]) : -1; }

TEST(PageRecipe, LookChangesPageAndPngButNeverTheTextFile) {
  const MeasuringFace face = openFace("DejaVu Sans", 9);
  const std::string text = "#@ x\r\n%% .\r\n";
  PixelGrid grid;
  grid.width = 2;
  grid.height = 2;
  grid.pixels = {0xFF0000u, 0x00FF00u, 0x0000FFu, 0x808080u};
  PageLook everything;
  everything.carryFont = true;
  everything.darkBackground = true;
  everything.colourGrid = &grid;

  EXPECT_EQ(resultFile(ResultFormat::text, text, face, face.table, "t", everything).bytes, text);

  const ResultFile grey = resultFile(ResultFormat::png, text, face, face.table, "t");
  ASSERT_TRUE(grey.status.ok());
  EXPECT_EQ(pngColourType(grey.bytes), 0);
  PageLook dark;
  dark.darkBackground = true;
  const ResultFile onBlack = resultFile(ResultFormat::png, text, face, face.table, "t", dark);
  ASSERT_TRUE(onBlack.status.ok());
  EXPECT_EQ(pngColourType(onBlack.bytes), 2);

  PageLook colour;
  colour.colourGrid = &grid;
  const ResultFile page = resultFile(ResultFormat::htmlPage, text, face, face.table, "t", colour);
  EXPECT_NE(page.bytes.find("<span style=\"background-image:linear-gradient("), std::string::npos);
  EXPECT_EQ(page.bytes.find("background: #000"), std::string::npos);
  const ResultFile darkPage = resultFile(ResultFormat::htmlPage, text, face, face.table, "t", dark);
  EXPECT_NE(darkPage.bytes.find("background: #000"), std::string::npos);
}

}  // namespace
}  // namespace textoril
