#include "engine/conversion_controls.h"

#include <algorithm>
#include <cmath>

#include "engine/image_preparation.h"
#include "engine/size_arithmetic.h"

namespace textoril {

float defaultScaleFactor() { return computeScaleFactor(kDefaultSizePosition); }

int32_t sizePositionFor(const ConversionControls& controls, int32_t pictureWidth) {
  if (!controls.autoSize) return controls.sizePosition;
  // A slider puts a position outside its range at the nearest end.
  return std::clamp(autoSizePosition(pictureWidth), kMinSizePosition, kMaxSizePosition);
}

float scaleFactorForColumns(int32_t columns, int32_t pictureWidth) {
  const float smallest = computeScaleFactor(kMinSizePosition);
  const float largest = computeScaleFactor(kMaxSizePosition);
  if (columns <= 0 || pictureWidth <= 0) return largest;
  float scale = static_cast<float>(static_cast<double>(columns) / static_cast<double>(pictureWidth));
  if (scale <= smallest) return smallest;
  if (scale >= largest) return largest;
  // The quotient rounded to float may land a hair above it, and the resize's
  // ceiling would then add a column; step down until the width is exact.
  while (scale > smallest && computeTargetSize(pictureWidth, 1, scale, 1.0f).width > columns) {
    scale = std::nextafter(scale, 0.0f);
  }
  return scale;
}

ConversionSettings conversionSettings(const ConversionControls& controls, int32_t pictureWidth) {
  ConversionSettings settings;
  settings.scaleFactor = controls.columns > 0 ? scaleFactorForColumns(controls.columns, pictureWidth)
                                             : computeScaleFactor(sizePositionFor(controls, pictureWidth));
  settings.brightnessFactor = brightnessFactorFromPosition(controls.brightnessPosition);
  settings.charsetChoice = controls.charsetChoice;
  settings.blankChoice = controls.blankChoice;
  settings.trim = controls.trim;
  return settings;
}

}  // namespace textoril
