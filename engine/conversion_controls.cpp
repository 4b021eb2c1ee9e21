#include "engine/conversion_controls.h"

#include <algorithm>

#include "engine/image_preparation.h"
#include "engine/size_arithmetic.h"

namespace textoril {

int32_t sizePositionFor(const ConversionControls& controls, int32_t pictureWidth) {
  if (!controls.autoSize) return controls.sizePosition;
  // A slider puts a position outside its range at the nearest end.
  return std::clamp(autoSizePosition(pictureWidth), kMinSizePosition, kMaxSizePosition);
}

ConversionSettings conversionSettings(const ConversionControls& controls, int32_t pictureWidth) {
  ConversionSettings settings;
  settings.scaleFactor = computeScaleFactor(sizePositionFor(controls, pictureWidth));
  settings.brightnessFactor = brightnessFactorFromPosition(controls.brightnessPosition);
  settings.charsetChoice = controls.charsetChoice;
  settings.blankChoice = controls.blankChoice;
  settings.trim = controls.trim;
  return settings;
}

}  // namespace textoril
