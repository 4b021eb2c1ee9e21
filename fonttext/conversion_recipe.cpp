/*
 * Turns a measuring face, the controls and the page choice into the glyph table and settings a
 * conversion runs with. glyphRecipe first settles the table, the face's own or the carried font's,
 * then measures a ramp or shape glyphs against it, which may replace it again. conversionRecipe
 * adds the picture's width and copies the measured results into the settings.
 * cellBoundBeforeRecipe predicts part of that table without measuring, so it has to stay in step
 * with the way glyphRecipe picks it.
 */
#include "fonttext/conversion_recipe.h"

#include "engine/line_renderer.h"
#include "fonttext/font_embedding.h"
#include "fonttext/font_ramp.h"
#include "fonttext/font_repertoire.h"
#include "fonttext/measuring_face.h"
#include "fonttext/shape_glyphs.h"
#include "fonttext/portable_table.h"

#include "common/translation.h"

namespace textoril {

namespace {

// The carried font's portable table, or nothing (with `notice` set when the
// font's licence is what forbids it).
std::optional<GlyphWidthTable> carriedFontTable(const MeasuringFace& face, std::string& notice) {
  const std::optional<EmbeddingPermission> permission = readEmbeddingPermission(face.file, face.faceIndex);
  if (!permission) return std::nullopt;
  if (!permission->allowed) {
    notice = substitute(
        translate("Die Schriftart \u201E%1\u201C erlaubt kein Einbetten; die Seite nennt sie nur und sieht ohne sie anders aus."),
        {face.family});
    return std::nullopt;
  }
  return portableGlyphWidthTable(face.file, face.faceIndex, face.pixelSize, face.table.lineHeight);
}

}  // namespace

GlyphRecipe glyphRecipe(const MeasuringFace* face, const ConversionControls& controls, const PageChoice& page) {
  GlyphRecipe recipe;
  recipe.darkBackground = page.darkBackground;
  if (face == nullptr) return recipe;
  recipe.table = face->table;
  if (page.carryFont) {
    // The notice can be set even when this branch is not taken; the face's own table then stays
    // and fontCarried remains false.
    if (std::optional<GlyphWidthTable> carried = carriedFontTable(*face, recipe.notice)) {
      recipe.table = *carried;
      recipe.fontCarried = true;
    }
  }
  // This case returns before the fixedRamp test below, so here the tone mode counts only through
  // effectiveToneMode.
  if (controls.charsetChoice == Charset::fontRepertoire) {
    if (!face->face) return recipe;
    // Portable advances go along only when the table is portable too; otherwise the list is empty.
    const std::vector<int32_t> portable =
        recipe.fontCarried ? portableGlyphAdvances(face->file, face->faceIndex, face->pixelSize) : std::vector<int32_t>{};
    RepertoireChoice choice =
        chooseFromRepertoire(*face->face, fontRepertoire(*face->face, portable), recipe.table, controls.blankChoice,
                             effectiveToneMode(controls.charsetChoice, controls.toneMode));
    recipe.table = std::move(choice.table);
    recipe.measuredRamp = std::move(choice.ramp);
    recipe.shapeGlyphs = std::move(choice.shapeGlyphs);
    recipe.paletteCharacters = std::move(choice.written);
    return recipe;
  }
  // Returning here leaves measuredRamp empty, so conversionRecipe keeps the inkRamp that
  // conversionSettings chose.
  if (controls.toneMode == ToneMode::fixedRamp || !face->face) return recipe;
  FontRamp ramp = buildFontRamp(*face->face, recipe.table, controls.charsetChoice, controls.blankChoice);
  // Must come before buildShapeGlyphSet, which measures with recipe.table: the other way round,
  // the shapes would be measured for cells the text is not laid out with.
  recipe.table = ramp.narrowTable;
  recipe.measuredRamp = std::move(ramp.built);
  if (controls.toneMode == ToneMode::shapes) {
    recipe.shapeGlyphs =
        buildShapeGlyphSet(*face->face, recipe.table, controls.charsetChoice, controls.blankChoice);
  }
  return recipe;
}

std::optional<CellBound> cellBoundBeforeRecipe(const MeasuringFace& face, const ConversionControls& controls,
                                               const PageChoice& page) {
  // A carried font's table comes from its file, shape glyphs keep the
  // Windows-1252 cells and make a block of their own: left to the recipe.
  if (controls.charsetChoice != Charset::fontRepertoire || page.carryFont ||
      effectiveToneMode(controls.charsetChoice, controls.toneMode) == ToneMode::shapes) {
    return std::nullopt;
  }
  // Tested before use because the character is also the index into advanceWidth.
  const int32_t blank = blankCharacter(controls.blankChoice);
  if (blank == kNoCharacter) return std::nullopt;
  // The blank keeps its advance in the palette, and narrowCellTable never
  // makes a cell narrower than the blank (glyphRecipe, chooseFromRepertoire).
  return CellBound{face.table.advanceWidth[static_cast<size_t>(blank)], face.table.lineHeight};
}

ConversionRecipe conversionRecipe(const GlyphRecipe& glyphs, const ConversionControls& controls,
                                  int32_t pictureWidth) {
  ConversionRecipe recipe;
  recipe.table = glyphs.table;
  // Assigns the settings as a whole, so the changes below have to follow it.
  recipe.settings = conversionSettings(controls, pictureWidth);
  // Shape glyphs go first because ToneMode::shapes fills measuredRamp as well; testing the ramp
  // first would drop the shapes.
  if (glyphs.shapeGlyphs) {
    recipe.settings.shapeGlyphs = glyphs.shapeGlyphs;
  } else if (glyphs.measuredRamp) {
    recipe.settings.inkRamp = glyphs.measuredRamp->ramp;
  }
  recipe.settings.invertTones = glyphs.darkBackground;
  return recipe;
}

PageLook pageLookOf(const GlyphRecipe& glyphs, const PixelGrid* colourGrid) {
  PageLook look;
  look.carryFont = glyphs.fontCarried;
  look.darkBackground = glyphs.darkBackground;
  look.colourGrid = colourGrid;
  return look;
}

ConversionRecipe conversionRecipe(const MeasuringFace* face, const ConversionControls& controls,
                                  const ImageView& picture, const PageChoice& page) {
  // Of the picture only the width is used. Each call measures the font anew, so for several
  // pictures with one font, share a GlyphRecipe through the other overload.
  return conversionRecipe(glyphRecipe(face, controls, page), controls, picture.width);
}

}  // namespace textoril
