// The start-up font, the range of point sizes, and the preset buttons' table:
// each preset sets the lists, the check box and the font, never the sliders
// or the tone mode. One function applies a preset for both front ends.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "engine/conversion_controls.h"

namespace textoril {

// The font at start-up and whenever a chosen font cannot be made.
inline constexpr const char* kDefaultFaceName = "Tahoma";
inline constexpr int32_t kDefaultPointSize = 8;
// Whole points a font may be asked for.
inline constexpr int32_t kMinPoints = 1;
inline constexpr int32_t kMaxPoints = 1000;

struct Preset {
  const char* name;  // as the batch tool's --preset names it
  Charset charsetChoice;
  Blank blankChoice;
  bool trim;
  const char* faceName;
  int32_t pointSize;
};

// In the order of the window's buttons: "Optionen für SchuelerVZ optimieren",
// "Optionen für bestes Resultat optimieren".
inline constexpr std::array<Preset, 2> kPresets{{
    {"schuelervz", Charset::lettersAndDigits, Blank::underscore, true, kDefaultFaceName, kDefaultPointSize},
    {"best", Charset::withSymbols, Blank::noBreakSpace, true, "Arial", 10},
}};
inline constexpr const Preset& kSchuelerVZPreset = kPresets[0];
inline constexpr const Preset& kBestResultPreset = kPresets[1];

// Sets the character set, the blank and trimming in `controls` and the font
// in `faceName` and `pointSize`. The window passes its font chooser's
// preselection (the font takes effect once the chooser is confirmed); the
// batch tool, which has no chooser, its font options (used at once).
inline void applyPreset(const Preset& preset, ConversionControls& controls, std::string& faceName,
                        int32_t& pointSize) {
  controls.charsetChoice = preset.charsetChoice;
  controls.blankChoice = preset.blankChoice;
  controls.trim = preset.trim;
  faceName = preset.faceName;
  pointSize = preset.pointSize;
}

}  // namespace textoril
