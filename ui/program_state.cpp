/*
 * Sets up the state in dependency order: the processor count sizes the pipeline's worker slots,
 * and the font choice must be set before the measuring font is loaded by its name and size.
 */
#include "ui/program_state.h"

#include "fonttext/presets.h"
#include "fonttext/processor_count.h"
#include "imageio/picture_loader.h"

namespace textoril {

void prepareProgramState(ProgramState& state) {
  state.workerCount = usableProcessorCount();
  state.resultText.clear();
  state.lastPicturePath.clear();
  state.fontChoice = FontChoice{QString::fromLatin1(kDefaultFaceName), kDefaultPointSize};
  state.glyphWidthTable = GlyphWidthTable{};
  state.pipeline = std::make_unique<ConversionPipeline>(state.workerCount);
  loadMeasuringFont(state.measuringFont, state.fontChoice.faceName, state.fontChoice.pointSize, FontStyle{});
}

}  // namespace textoril
