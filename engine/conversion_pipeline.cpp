#include "engine/conversion_pipeline.h"

#include <condition_variable>
#include <mutex>

#include "engine/area_resize.h"
#include "engine/shape_layout.h"

namespace textoril {

ConversionPipeline::ConversionPipeline(int32_t workerCount, ThreadStarter starter)
    : run_(workerCount, std::move(starter)) {}

PreparedSize ConversionPipeline::preparedSizeFor(int32_t width, int32_t height, const ConversionSettings& settings,
                                                 float cellAspect) {
  if (settings.shapeGlyphs) {
    const PictureSize cells = computeTargetSize(width, height, settings.scaleFactor, cellAspect);
    return preparedSizeAt(width, height, shapeBlockSize(cells, *settings.shapeGlyphs));
  }
  return preparedSizeOf(width, height, settings.scaleFactor, cellAspect);
}

int32_t ConversionPipeline::gatedRowSpan(int32_t width, int32_t height, const ConversionSettings& settings,
                                         float cellAspect) const {
  const PreparedSize prepared = preparedSizeFor(width, height, settings, cellAspect);
  if (!prepared.resized) return 0;
  return gatedResizeRowSpan(height, prepared.size.height, run_.workerCount());
}

Status ConversionPipeline::prepare(const ImageView& source, const ConversionSettings& settings, float cellAspect,
                                   SourceRowGate* gate) {
  textCells_ = PictureSize{};
  if (settings.shapeGlyphs) {
    // Shapes are laid out in the text's own pixels: the font ramp's cells, each cellAdvance x lineHeight.
    const PictureSize cells = computeTargetSize(source.width, source.height, settings.scaleFactor, cellAspect);
    Status status = prepareWorkImageAtSize(source, shapeBlockSize(cells, *settings.shapeGlyphs), workImage_,
                                           run_.workerCount(), gate);
    if (status.ok()) textCells_ = cells;
    return status;
  }
  Status status = prepareWorkImage(source, settings.scaleFactor, cellAspect, workImage_, run_.workerCount(), gate);
  if (status.ok()) textCells_ = PictureSize{workImage_.width(), workImage_.height()};
  return status;
}

Status ConversionPipeline::streamShapes(const ImageView& source, const ConversionSettings& settings,
                                        float cellAspect, SourceRowGate& gate, bool invertTones,
                                        std::string& resultText, const ShapeStreamPoll& poll,
                                        std::chrono::milliseconds interval) {
  resultText.clear();
  textCells_ = PictureSize{};
  if (!validSource(source) || settings.shapeGlyphs == nullptr) return sourceIncomplete();
  const PictureSize cells = computeTargetSize(source.width, source.height, settings.scaleFactor, cellAspect);
  ShapeStream stream;
  stream.source = &source;
  stream.gate = &gate;
  stream.block = preparedSizeFor(source.width, source.height, settings, cellAspect).size;
  stream.invertTones = invertTones;
  stream.workerCount = run_.workerCount();
  // With nothing to draw with, the run's text is empty too (and no row is read).
  Status outcome;
  if (charsetDrawsCharacters(settings.charsetChoice)) {
    try {
      const ShapeLayout layout(*settings.shapeGlyphs, settings);
      stream.layout = &layout;
      outcome = streamShapeLines(stream, resultText, poll, interval);
    } catch (const std::bad_alloc&) {
      outcome = Status::OutOfMemory();
    }
  }
  if (outcome.ok()) textCells_ = cells;
  return outcome;
}

int32_t ConversionPipeline::shapeStreamRowSpan(int32_t width, int32_t height, const ConversionSettings& settings,
                                               float cellAspect) const {
  if (!settings.shapeGlyphs) return 0;
  const PictureSize block = preparedSizeFor(width, height, settings, cellAspect).size;
  const ShapeLayout layout(*settings.shapeGlyphs, settings);
  return textoril::shapeStreamRowSpan(height, block, layout, run_.workerCount());
}

Status ConversionPipeline::captureGrid(bool releasePrepared) {
  Status captured = capturePixelGrid(workImage_, grid_);
  if (releasePrepared) workImage_.release();
  return captured;
}

void ConversionPipeline::invertGridTones() {
  for (uint32_t& pixel : grid_.pixels) pixel ^= 0x00FFFFFFu;
}

void ConversionPipeline::start(const GlyphWidthTable& table, const ConversionSettings& settings,
                               std::function<void()> workerEnded) {
  run_.start(grid_, table, settings, std::move(workerEnded));
}

Status ConversionPipeline::collect(std::string& resultText, bool keepGrid) {
  if (keepGrid) return run_.collectResult(resultText);
  return run_.collectResult(resultText, [this] { grid_ = PixelGrid{}; });
}

Status ConversionPipeline::runToEnd(const GlyphWidthTable& table, const ConversionSettings& settings,
                                    std::string& resultText, const Poll& poll, std::chrono::milliseconds interval,
                                    bool keepGrid) {
  // Counts ended workers, so that an end between two waits is not missed.
  struct EndSignal {
    std::mutex mutex;
    std::condition_variable ended;
    int64_t endings = 0;
  } signal;
  start(table, settings, [&signal] {
    {
      std::lock_guard<std::mutex> lock(signal.mutex);
      ++signal.endings;
    }
    signal.ended.notify_all();
  });
  int64_t seen = 0;
  for (;;) {
    {
      std::unique_lock<std::mutex> lock(signal.mutex);
      signal.ended.wait_for(lock, interval, [&] { return signal.endings != seen; });
      seen = signal.endings;
    }
    if (poll && !poll(progressPercent())) requestCancel();
    if (!anyRunning()) break;
  }
  // Every worker has ended its band, but one may still be inside the call
  // above: collect joins them all before `signal` goes away.
  return collect(resultText, keepGrid);
}

}  // namespace textoril
