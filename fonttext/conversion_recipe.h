// The one conversion recipe both front ends follow: from the measuring face,
// the controls (tone mode included) and the picture to the glyph table the
// text is laid out with and the settings the workers read. The window and the
// batch tool then make the picture's plan from it (engine/conversion_plan.h),
// run the pipeline, confirm, poll and show or write. No widgets and no Qt.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/image_view.h"
#include "engine/conversion_controls.h"
#include "engine/conversion_plan.h"
#include "engine/engine.h"
#include "engine/ink_ramp_builder.h"
#include "engine/shape_layout.h"
#include "fonttext/font_repertoire.h"
#include "fonttext/result_file.h"

namespace textoril {

struct MeasuringFace;

// What the result is written as, where it changes the text: an HTML page that
// carries a subset of its font is converted with that font's portable table
// (portable_table.h), so every browser lays it out as the text was made; on a
// dark background the glyphs are light and the tones run the other way.
struct PageChoice {
  bool carryFont = false;       // an HTML page that carries its font
  bool darkBackground = false;  // light glyphs on black
};

// What does not depend on the picture: worked out once per font, controls and page.
struct GlyphRecipe {
  // The face's table; with ToneMode::fontInk or ToneMode::shapes its cells
  // narrowed to the measured ramp (a shape layout's block is as large as the
  // measured ramp's). The text is made with it, and the preview, the page
  // and the PNG show it with it.
  GlyphWidthTable table;
  // With ToneMode::fontInk or ToneMode::shapes: the measured ramp and its
  // levels with their inks. Only ToneMode::fontInk converts with the ramp.
  std::optional<BuiltInkRamp> measuredRamp;
  // With ToneMode::shapes: the candidates' coverages at the four pen phases,
  // measured with `table`, which the shape layout chooses from.
  std::shared_ptr<const ShapeGlyphSet> shapeGlyphs;
  // In the font's repertoire: the characters of the table's palette, by slot.
  std::vector<RepertoireCharacter> paletteCharacters;
  // The table is the carried font's portable one: the page must carry the font.
  bool fontCarried = false;
  // On a dark background: light glyphs, the picture's tones turned round
  // (ConversionSettings::invertTones), and the page and PNG drawn on black.
  bool darkBackground = false;
  // German, one line: why a page that should carry its font names it only
  // (its licence forbids embedding). Empty otherwise.
  std::string notice;
};

// Without a face (null: no font could be opened) the table is all zero and
// the fixed ramp is used; the conversion still goes on. A face whose file
// cannot be read again for its portable table is measured as without
// `page.carryFont`, without a notice.
GlyphRecipe glyphRecipe(const MeasuringFace* face, const ConversionControls& controls, const PageChoice& page = {});

// Before glyphRecipe has measured the font's repertoire (most of a short
// run): the narrowest cells its table can have, when only its width is left
// to learn (the font ramp in the repertoire: no cell is narrower than the
// blank, and the line is the face's). Nothing for every other recipe.
struct CellBound {
  int32_t narrowestCell = 0;  // advance units
  int32_t lineHeight = 0;     // px
};
std::optional<CellBound> cellBoundBeforeRecipe(const MeasuringFace& face, const ConversionControls& controls,
                                               const PageChoice& page = {});

// For a picture of this width (it matters for the size rule and --width
// only): GlyphRecipe::table, and the snapshot with the ramp, the shape
// glyphs and the tones turned round on a dark background.
ConversionRecipe conversionRecipe(const GlyphRecipe& glyphs, const ConversionControls& controls,
                                  int32_t pictureWidth);

// How the page and the PNG of a text made with `glyphs` look: the carried
// font and the background follow the recipe; `colourGrid` as PageLook's.
PageLook pageLookOf(const GlyphRecipe& glyphs, const PixelGrid* colourGrid);

// Both steps at once, for one picture.
ConversionRecipe conversionRecipe(const MeasuringFace* face, const ConversionControls& controls,
                                  const ImageView& picture, const PageChoice& page = {});

}  // namespace textoril
