// The two preset buttons' settings: the lists, the check box and the font
// choice. The window applies them to its controls; the batch tool to its options.
#pragma once

#include <cstdint>

namespace textoril {

struct OptionPreset {
  int32_t charsetChoice;  // 0 letters and digits, 1 also symbols
  int32_t blankChoice;    // 0 space, 1 no-break space, 2 underscore
  bool trim;
  const char* faceName;
  int32_t pointSize;
};

inline constexpr OptionPreset kSchuelerVZPreset{0, 2, true, "Tahoma", 8};
inline constexpr OptionPreset kBestResultPreset{1, 1, true, "Arial", 10};

}  // namespace textoril
