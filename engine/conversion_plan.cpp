#include "engine/conversion_plan.h"

#include <algorithm>

#include "engine/area_resize.h"
#include "engine/shape_stream.h"

namespace textoril {

ConversionPlan planConversion(const ConversionRecipe& recipe, PictureSize picture, int32_t workerCount,
                              bool gridAfterRun) {
  ConversionPlan plan;
  plan.table = recipe.table;
  plan.settings = recipe.settings;
  plan.picture = picture;
  plan.workerCount = std::max(workerCount, 1);
  plan.keepsGrid = gridAfterRun;
  const float cellAspect = recipe.table.cellAspect;
  const ShapeGlyphSet* glyphs = recipe.settings.shapeGlyphs.get();
  if (glyphs != nullptr) {
    // Shapes are laid out in the text's own pixels: the cells, each cellAdvance x lineHeight.
    plan.cells = computeTargetSize(picture.width, picture.height, recipe.settings.scaleFactor, cellAspect);
    plan.prepared = preparedSizeAt(picture.width, picture.height, shapeBlockSize(plan.cells, *glyphs));
    plan.shapeLayout = std::make_shared<const ShapeLayout>(*glyphs, recipe.settings);
    plan.streamsShapes = !gridAfterRun;
  } else {
    plan.prepared = preparedSizeOf(picture.width, picture.height, recipe.settings.scaleFactor, cellAspect);
    if (!plan.prepared.resized) plan.prepared.size = picture;  // copied as it is
    plan.cells = plan.prepared.size;
  }
  if (plan.streamsShapes) {
    plan.rowSpan = shapeStreamRowSpan(picture.height, plan.prepared.size, *plan.shapeLayout, plan.workerCount);
  } else if (plan.prepared.resized) {
    plan.rowSpan = gatedResizeRowSpan(picture.height, plan.prepared.size.height, plan.workerCount);
  }
  return plan;
}

std::optional<int32_t> widestResizeRowSpan(PictureSize picture, float scaleFactor, int32_t narrowestCell,
                                           int32_t lineHeight, int32_t workerCount) {
  if (narrowestCell <= 0 || lineHeight <= 0) return std::nullopt;
  // The cell aspect of the narrowest cells, rounded as a table's is: wider
  // cells only make more rows, and more rows read fewer at once.
  const auto narrowestAspect = static_cast<float>(static_cast<double>(narrowestCell) /
                                                  (static_cast<double>(kAdvanceUnitsPerPixel) * lineHeight));
  const PreparedSize fewestRows = preparedSizeOf(picture.width, picture.height, scaleFactor, narrowestAspect);
  // The width does not depend on the cells: when it changes, every such recipe resizes.
  if (!fewestRows.resized || fewestRows.size.width == picture.width) return std::nullopt;
  return gatedResizeRowSpan(picture.height, fewestRows.size.height, std::max(workerCount, 1));
}

}  // namespace textoril
