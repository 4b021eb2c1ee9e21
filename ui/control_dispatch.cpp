/*
 * Ties control numbers to the commands they run, one table slot per number.
 */
#include "ui/control_dispatch.h"

#include "ui/command_handlers.h"
#include "ui/conversion_command.h"

namespace textoril {

// Slots not assigned here stay empty, and calling an empty std::function throws, so test a slot
// first. For example, SizeSlider is 7, so slot 7 runs sizeLabelCommand, while slot 6, its label,
// stays empty.
ControlDispatchTable standardDispatchTable() {
  ControlDispatchTable table;
  table[controlIndex(ControlId::LoadImageButton)] = loadPictureCommand;
  table[controlIndex(ControlId::CreateTextButton)] = runConversion;
  table[controlIndex(ControlId::ChooseFontButton)] = chooseFontCommand;
  table[controlIndex(ControlId::CopyTextButton)] = copyResultCommand;
  table[controlIndex(ControlId::SchuelerVZPresetButton)] = schuelerVZPresetCommand;
  table[controlIndex(ControlId::BestResultPresetButton)] = bestResultPresetCommand;
  table[controlIndex(ControlId::SizeSlider)] = sizeLabelCommand;
  table[controlIndex(ControlId::AutoSizeButton)] = autoSizeCommand;
  table[controlIndex(ControlId::BrightnessSlider)] = brightnessLabelCommand;
  table[controlIndex(ControlId::BrightnessResetButton)] = brightnessResetCommand;
  // Labels, lists, check box, preview, progress bar and cancel button: nothing.
  return table;
}

}  // namespace textoril
