#include "ui/program_state.h"

#include "imageio/picture_loader.h"
#include "fonttext/processor_count.h"

namespace textoril {

void prepareProgramState(ProgramState& state) {
  state.workerCount = usableProcessorCount();
  state.resultText.clear();
  state.lastPicturePath.clear();
  state.fontChoice = FontChoice{QStringLiteral("Tahoma"), 8};
  state.glyphWidthTable = GlyphWidthTable{};
  state.conversionRun = std::make_unique<ConversionRun>(state.workerCount);
  registerPictureDecoders();
  loadMeasuringFont(state.measuringFont, state.fontChoice.faceName, state.fontChoice.pointSize, FontStyle{});
}

}  // namespace textoril
