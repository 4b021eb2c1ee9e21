// What the controls hold, and the settings snapshot a conversion takes from
// them. The single home of every control's default and range: the window's
// initial controls, the batch tool's defaults and option checks and both
// presets read them from here.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/ink_ramp.h"

namespace textoril {

struct ShapeGlyphSet;  // engine/shape_layout.h

inline constexpr int32_t kMinSizePosition = 10;
inline constexpr int32_t kMaxSizePosition = 100;
inline constexpr int32_t kDefaultSizePosition = 50;
inline constexpr int32_t kMinBrightnessPosition = 1;
inline constexpr int32_t kMaxBrightnessPosition = 200;
inline constexpr int32_t kDefaultBrightnessPosition = 100;  // the picture's own brightness
inline constexpr int32_t kCharsetLettersAndDigits = 0;
inline constexpr int32_t kCharsetWithSymbols = 1;
inline constexpr int32_t kDefaultCharsetChoice = kCharsetWithSymbols;
inline constexpr int32_t kBlankSpace = 0;
inline constexpr int32_t kBlankNoBreakSpace = 1;
inline constexpr int32_t kBlankUnderscore = 2;
inline constexpr int32_t kDefaultBlankChoice = kBlankSpace;
inline constexpr bool kDefaultTrim = true;

struct ConversionControls {
  int32_t sizePosition = kDefaultSizePosition;
  bool autoSize = false;  // the automatic size rule, per picture, instead of sizePosition
  int32_t brightnessPosition = kDefaultBrightnessPosition;
  int32_t charsetChoice = kDefaultCharsetChoice;
  int32_t blankChoice = kDefaultBlankChoice;
  bool trim = kDefaultTrim;  // cut blanks after a line's last ink
  int32_t columns = 0;       // above 0: scaled to this many picture columns, instead of the size
};

// What a conversion works from, copied once when it starts: the scale of the
// prepared copy, and what the workers read.
struct ConversionSettings {
  float scaleFactor = 0.25f;       // the default size position's scale, 0.01 .. 1.0
  float brightnessFactor = 1.0f;   // brightness position / 100, single precision
  int32_t charsetChoice = kDefaultCharsetChoice;
  int32_t blankChoice = kDefaultBlankChoice;
  bool trim = kDefaultTrim;
  InkRamp inkRamp;  // empty: the fixed ramp of charsetChoice
  // Set: each line is laid out glyph by glyph after the picture's shapes
  // (engine/shape_layout.h); the grid is then in block pixels. Shared and
  // never changed, so the snapshot stays cheap to copy.
  std::shared_ptr<const ShapeGlyphSet> shapeGlyphs;

  bool operator==(const ConversionSettings&) const = default;
};

// The size slider position for a picture of this width: the control's own
// position, or with autoSize the automatic rule put within the slider's range.
int32_t sizePositionFor(const ConversionControls& controls, int32_t pictureWidth);

// The scale that makes a picture of this width exactly `columns` wide after
// the resize (ceil(float(width x scale)) == columns), kept within the size
// slider's range of scales; at either end the width follows from that end.
float scaleFactorForColumns(int32_t columns, int32_t pictureWidth);

// The snapshot for a picture of this width (the width matters for autoSize and columns only).
ConversionSettings conversionSettings(const ConversionControls& controls, int32_t pictureWidth);

}  // namespace textoril
