// The start-up font, and the two preset buttons' settings: the lists, the check box and the font
// choice. The window applies them to its controls; the batch tool to its options.
#pragma once

#include <cstdint>

#include "engine/conversion_controls.h"

namespace textoril {

// The font at start-up and whenever a chosen font cannot be made.
inline constexpr const char* kDefaultFaceName = "Tahoma";
inline constexpr int32_t kDefaultPointSize = 8;

struct OptionPreset {
  int32_t charsetChoice;  // 0 letters and digits, 1 also symbols
  int32_t blankChoice;    // 0 space, 1 no-break space, 2 underscore
  bool trim;
  const char* faceName;
  int32_t pointSize;
};

inline constexpr OptionPreset kSchuelerVZPreset{kCharsetLettersAndDigits, kBlankUnderscore, true, kDefaultFaceName,
                                              kDefaultPointSize};
inline constexpr OptionPreset kBestResultPreset{kCharsetWithSymbols, kBlankNoBreakSpace, true, "Arial", 10};

}  // namespace textoril
