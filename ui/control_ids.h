// The fixed numbers under which control events arrive and other code
// addresses the controls.
#pragma once

#include <cstddef>

namespace textoril {

enum class ControlId : int {
  LoadImageButton = 0,
  CreateTextButton = 1,
  ChooseFontButton = 2,
  CopyTextButton = 3,
  SchuelerVZPresetButton = 4,
  BestResultPresetButton = 5,
  SizeValueLabel = 6,
  SizeSlider = 7,
  AutoSizeButton = 8,
  BrightnessValueLabel = 9,
  BrightnessSlider = 10,
  BrightnessResetButton = 11,
  CharsetCombo = 12,
  BlankCombo = 13,
  TrimCheckBox = 14,
  PreviewEditor = 15,
  ProgressBar = 16,
  CancelButton = 17,
  ToneModeCombo = 18,
};

inline constexpr std::size_t kControlCount = 19;

constexpr std::size_t controlIndex(ControlId id) { return static_cast<std::size_t>(id); }

}  // namespace textoril
