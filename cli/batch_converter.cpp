/*
 * Converts pictures to text in stages that hand their results on through members: loadFont leaves
 * the width table, resize the settings and the work image, captureGrid the pixel grid, and run
 * gives grid, table and settings to the workers. The stages must therefore run in that order,
 * while one loaded font serves any number of pictures.
 */
#include "cli/batch_converter.h"

#include <QImage>
#include <QString>

#include <algorithm>
#include <chrono>
#include <thread>

#include "engine/glyph_width_table.h"
#include "engine/size_arithmetic.h"
#include "fonttext/measuring_font.h"
#include "fonttext/qt_text_measurer.h"

namespace textoril {

namespace {
// Short enough that the end of a small run is not noticeably delayed.
constexpr auto kPollInterval = std::chrono::milliseconds(2);
}  // namespace

// workerCount_ is declared before run_ and so is set first; run_ relies on that to receive the
// count already raised to at least 1.
BatchConverter::BatchConverter(int32_t workerCount, ThreadStarter starter)
    : workerCount_(std::max<int32_t>(workerCount, 1)), run_(workerCount_, std::move(starter)) {}

// On failure it returns before table_ is assigned, so a table from an earlier load stays in place.
bool BatchConverter::loadFont(const ConvertOptions& options) {
  const FontStyle style{options.bold, options.italic, false, false};
  if (!loadMeasuringFont(font_, QString::fromStdString(options.faceName), options.pointSize, style)) return false;
  // Any paint device will do: the font has a pixel size, so the device's
  // resolution does not enter the advances.
  const QImage surface(1, 1, QImage::Format_RGB32);
  QtTextMeasurer measurer(&*font_, &surface);
  table_ = buildGlyphWidthTable(measurer);
  return true;
}

int32_t BatchConverter::sizePositionFor(const ConvertOptions& options, const Picture& picture) {
  return sizePositionFor(options, picture.width());
}

int32_t BatchConverter::sizePositionFor(const ConvertOptions& options, int32_t pictureWidth) {
  // A position given by the user passes through unclamped; only the automatic one is limited
  // below.
  if (!options.autoSize) return options.sizePosition;
  // The slider puts a position outside its range at the nearest end.
  return std::clamp(autoSizePosition(pictureWidth), kMinSizePosition, kMaxSizePosition);
}

ConversionSettings BatchConverter::settingsFor(const ConvertOptions& options, int32_t sizePosition) {
  ConversionSettings settings;
  settings.scaleFactor = computeScaleFactor(sizePosition);
  settings.blankChoice = options.blankChoice;
  settings.trim = options.trim;
  settings.brightnessFactor = brightnessFactorFromPosition(options.brightnessPosition);
  settings.charsetChoice = options.charsetChoice;
  return settings;
}

// The picture is released even when resizing fails, so a retry needs it loaded again. Releasing it
// before captureGrid avoids holding source, work image and grid together; `source` must not be
// used after that.
BatchOutcome BatchConverter::prepare(Picture& picture, const ConvertOptions& options) {
  const ImageView source{picture.data(), picture.width(), picture.height(), picture.stride(),
                         picture.bitsPerPixel()};
  const BatchOutcome resized = resize(source, nullptr, options);
  picture.release();
  return resized == BatchOutcome::completed ? captureGrid() : resized;
}

BatchOutcome BatchConverter::resize(const ImageView& source, SourceRowGate* gate, const ConvertOptions& options) {
  // Kept in a member because run needs the same settings later.
  settings_ = settingsFor(options, sizePositionFor(options, source.width));
  const PrepareStatus status = prepareWorkImage(source, settings_.scaleFactor, table_.cellAspect, workImage_,
                                                workerCount_, gate);
  if (status == PrepareStatus::sourceIncomplete) return BatchOutcome::sourceIncomplete;
  // Every other failure status is reported as outOfMemory.
  return status == PrepareStatus::ok ? BatchOutcome::completed : BatchOutcome::outOfMemory;
}

// The work image is gone afterwards even if the capture failed, so another call needs a new resize
// first.
BatchOutcome BatchConverter::captureGrid() {
  const bool captured = capturePixelGrid(workImage_, grid_);
  // The run reads only the grid; keep the peak memory at two copies of the picture.
  workImage_.release();
  return captured ? BatchOutcome::completed : BatchOutcome::outOfMemory;
}

BatchOutcome BatchConverter::run(std::string& resultText, const Poll& poll) {
  run_.start(grid_, table_, settings_);
  while (run_.anyRunning()) {
    std::this_thread::sleep_for(kPollInterval);
    // Cancelling is only a request: the loop goes on, and may poll again, until no worker runs.
    // Without a poll the run cannot be cancelled from here.
    if (poll && !poll(run_.progressPercent())) run_.requestCancel();
  }
  // Reached only once the workers have stopped. The outcome comes from the run itself, not from
  // what the poll last answered.
  switch (run_.collectResult(resultText)) {
    case RunOutcome::completed:
      return BatchOutcome::completed;
    case RunOutcome::cancelled:
      return BatchOutcome::cancelled;
    case RunOutcome::outOfMemory:
      break;
  }
  return BatchOutcome::outOfMemory;
}

}  // namespace textoril
