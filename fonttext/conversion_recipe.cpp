#include "fonttext/conversion_recipe.h"

#include "fonttext/font_ramp.h"
#include "fonttext/measuring_face.h"
#include "fonttext/shape_glyphs.h"

namespace textoril {

GlyphRecipe glyphRecipe(const MeasuringFace* face, const ConversionControls& controls) {
  GlyphRecipe recipe;
  if (face == nullptr) return recipe;
  recipe.table = face->table;
  if (controls.toneMode == ToneMode::fixedRamp || !face->face) return recipe;
  FontRamp ramp = buildFontRamp(*face->face, face->table, controls.charsetChoice, controls.blankChoice);
  recipe.table = ramp.narrowTable;
  recipe.measuredRamp = std::move(ramp.built);
  if (controls.toneMode == ToneMode::shapes) {
    recipe.shapeGlyphs =
        buildShapeGlyphSet(*face->face, recipe.table, controls.charsetChoice, controls.blankChoice);
  }
  return recipe;
}

ConversionRecipe conversionRecipe(const GlyphRecipe& glyphs, const ConversionControls& controls,
                                  int32_t pictureWidth) {
  ConversionRecipe recipe;
  recipe.table = glyphs.table;
  recipe.settings = conversionSettings(controls, pictureWidth);
  if (glyphs.shapeGlyphs) {
    recipe.settings.shapeGlyphs = glyphs.shapeGlyphs;
  } else if (glyphs.measuredRamp) {
    recipe.settings.inkRamp = glyphs.measuredRamp->ramp;
  }
  return recipe;
}

ConversionRecipe conversionRecipe(const MeasuringFace* face, const ConversionControls& controls,
                                  const ImageView& picture) {
  return conversionRecipe(glyphRecipe(face, controls), controls, picture.width);
}

}  // namespace textoril
