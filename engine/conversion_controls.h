// What the controls hold, and the settings snapshot a conversion takes from
// them. The single home of every control's default and range: the window's
// initial controls, the batch tool's defaults and option checks and both
// presets read them from here.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/ink_ramp.h"

namespace textoril {

// The window's character-set list, in the order of its items. The font's
// repertoire has no fixed ramp (see effectiveToneMode) and is written as UTF-8.
enum class Charset : int32_t { lettersAndDigits = 0, withSymbols = 1, fontRepertoire = 2 };

// A choice of the list (any other value draws nothing, an empty text).
constexpr bool charsetDrawsCharacters(Charset charset) {
  return charset == Charset::lettersAndDigits || charset == Charset::withSymbols ||
         charset == Charset::fontRepertoire;
}
// The window's blank list: what stands where the picture is white.
enum class Blank : int32_t { space = 0, noBreakSpace = 1, underscore = 2 };
// How the brightness levels are spread over characters: the fixed ramp of the
// character set, a ramp measured from the font's own ink (cells as narrow
// as its characters), or each line laid out glyph by glyph after the
// picture's shapes, in a block as large as the measured ramp's.
enum class ToneMode : int32_t { fixedRamp = 0, fontInk = 1, shapes = 2 };

struct ShapeGlyphSet;  // engine/shape_layout.h

// The tone mode a conversion runs with: the font's repertoire has no fixed
// order of characters, so there the fixed ramp stands for the font ramp (the
// window offers no fixed ramp with it; the batch tool refuses --ramp fixed).
constexpr ToneMode effectiveToneMode(Charset charset, ToneMode chosen) {
  return charset == Charset::fontRepertoire && chosen == ToneMode::fixedRamp ? ToneMode::fontInk : chosen;
}

inline constexpr int32_t kMinSizePosition = 10;
inline constexpr int32_t kMaxSizePosition = 100;
inline constexpr int32_t kDefaultSizePosition = 50;
inline constexpr int32_t kMinBrightnessPosition = 1;
inline constexpr int32_t kMaxBrightnessPosition = 200;
inline constexpr int32_t kDefaultBrightnessPosition = 100;  // the picture's own brightness
inline constexpr Charset kDefaultCharset = Charset::withSymbols;
inline constexpr Blank kDefaultBlank = Blank::space;
inline constexpr ToneMode kDefaultToneMode = ToneMode::fixedRamp;
inline constexpr bool kDefaultTrim = true;

struct ConversionControls {
  int32_t sizePosition = kDefaultSizePosition;
  bool autoSize = false;  // the automatic size rule, per picture, instead of sizePosition
  int32_t brightnessPosition = kDefaultBrightnessPosition;
  Charset charsetChoice = kDefaultCharset;
  Blank blankChoice = kDefaultBlank;
  bool trim = kDefaultTrim;  // cut blanks after a line's last ink
  int32_t columns = 0;       // above 0: scaled to this many picture columns, instead of the size
  ToneMode toneMode = kDefaultToneMode;
};

// The scale of the default size position.
float defaultScaleFactor();

// What a conversion works from, copied once when it starts: the scale of the
// prepared copy, and what the workers read. Default-made, it is the snapshot
// of the default controls with the fixed ramp.
struct ConversionSettings {
  float scaleFactor = defaultScaleFactor();  // 0.01 .. 1.0
  float brightnessFactor = 1.0f;   // brightness position / 100, single precision
  Charset charsetChoice = kDefaultCharset;
  Blank blankChoice = kDefaultBlank;
  bool trim = kDefaultTrim;
  InkRamp inkRamp;  // empty: the fixed ramp of charsetChoice
  // Set: each line is laid out glyph by glyph after the picture's shapes
  // (engine/shape_layout.h); the grid is then in block pixels. Shared and
  // never changed, so the snapshot stays cheap to copy.
  std::shared_ptr<const ShapeGlyphSet> shapeGlyphs;
  // Light glyphs on a dark ground: every channel of the picture is turned
  // round (255 - value) before it is converted, so its dark parts become blanks.
  bool invertTones = false;

  bool operator==(const ConversionSettings&) const = default;
};

// The size slider position for a picture of this width: the control's own
// position, or with autoSize the automatic rule put within the slider's range.
int32_t sizePositionFor(const ConversionControls& controls, int32_t pictureWidth);

// The scale that makes a picture of this width exactly `columns` wide after
// the resize (ceil(float(width x scale)) == columns), kept within the size
// slider's range of scales; at either end the width follows from that end.
float scaleFactorForColumns(int32_t columns, int32_t pictureWidth);

// The snapshot for a picture of this width (the width matters for autoSize
// and columns only), with the fixed ramp: a measured ramp is put in by the
// conversion recipe, which has the font.
ConversionSettings conversionSettings(const ConversionControls& controls, int32_t pictureWidth);

}  // namespace textoril
