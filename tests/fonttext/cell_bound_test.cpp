// The cells the batch tool sizes a picture's ring of rows for before the
// font's repertoire is measured: never wider than the cells the recipe then
// takes, and given only where the recipe's cells are the repertoire ramp's.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "engine/engine.h"
#include "fonttext/conversion_recipe.h"
#include "fonttext/measuring_face.h"

namespace textoril {
namespace {

std::optional<MeasuringFace> openFace(const std::string& family, int points, bool bold = false) {
  MeasuringFaceRequest request;
  request.faceName = family;
  request.pointSize = points;
  request.bold = bold;
  return openMeasuringFace(request);
}

float aspectOf(const CellBound& cells) {
  return static_cast<float>(static_cast<double>(cells.narrowestCell) /
                            (static_cast<double>(kAdvanceUnitsPerPixel) * cells.lineHeight));
}

TEST(CellBoundBeforeRecipe, NoCellOfTheRepertoireRampIsNarrower) {
  struct FontCase {
    const char* family;
    int points;
    bool bold;
  };
  const FontCase fonts[] = {
      {"DejaVu Sans", 9, false}, {"Liberation Sans", 10, false}, {"Tahoma", 8, false},
      {"DejaVu Sans Mono", 12, false}, {"DejaVu Serif", 30, true}, {"Liberation Serif", 6, false},
  };
  for (const FontCase& f : fonts) {
    const std::optional<MeasuringFace> face = openFace(f.family, f.points, f.bold);
    ASSERT_TRUE(face.has_value()) << f.family;
    for (const Blank blank : {Blank::space, Blank::noBreakSpace, Blank::underscore}) {
      for (const ToneMode tone : {ToneMode::fontInk, ToneMode::fixedRamp}) {
        SCOPED_TRACE(std::string(f.family) + " " + std::to_string(f.points) + " blank " +
                     std::to_string(static_cast<int>(blank)) + " tone " + std::to_string(static_cast<int>(tone)));
        ConversionControls controls;
        controls.charsetChoice = Charset::fontRepertoire;
        controls.blankChoice = blank;
        controls.toneMode = tone;
        const std::optional<CellBound> cells = cellBoundBeforeRecipe(*face, controls);
        ASSERT_TRUE(cells.has_value());
        const GlyphRecipe recipe = glyphRecipe(&*face, controls);
        EXPECT_EQ(cells->lineHeight, recipe.table.lineHeight);
        EXPECT_GT(cells->narrowestCell, 0);
        EXPECT_LE(cells->narrowestCell, recipe.table.maxAdvance);
        EXPECT_LE(aspectOf(*cells), recipe.table.cellAspect);
      }
    }
  }
}

// Shape glyphs make a block of their own, a carried font's table comes from
// its file, and the Windows-1252 recipes are quick: the ring waits for them.
TEST(CellBoundBeforeRecipe, NoneWhereTheCellsAreNotTheRepertoireRamps) {
  const std::optional<MeasuringFace> face = openFace("DejaVu Sans", 9);
  ASSERT_TRUE(face.has_value());
  ConversionControls repertoire;
  repertoire.charsetChoice = Charset::fontRepertoire;
  ConversionControls shapes = repertoire;
  shapes.toneMode = ToneMode::shapes;
  EXPECT_FALSE(cellBoundBeforeRecipe(*face, shapes).has_value());
  PageChoice carried;
  carried.carryFont = true;
  EXPECT_FALSE(cellBoundBeforeRecipe(*face, repertoire, carried).has_value());
  for (const Charset charset : {Charset::lettersAndDigits, Charset::withSymbols}) {
    ConversionControls eightBit;
    eightBit.charsetChoice = charset;
    eightBit.toneMode = ToneMode::fontInk;
    EXPECT_FALSE(cellBoundBeforeRecipe(*face, eightBit).has_value());
  }
  PageChoice dark;
  dark.darkBackground = true;
  EXPECT_TRUE(cellBoundBeforeRecipe(*face, repertoire, dark).has_value());
}

}  // namespace
}  // namespace textoril
