/*
 * Turns a picture into text along one of two paths. On the grid path the source becomes a work
 * image, its pixels are captured into the grid, and the workers read that grid until collect joins
 * their texts. On the streaming path the rows go through the gate straight to streamShapeLines,
 * and neither work image nor grid is touched. Both paths store the plan first; captureGrid, start
 * and collect take their settings from that stored plan, so they must come after prepare or
 * prepareGrid.
 */
#include "engine/conversion_pipeline.h"

#include <condition_variable>
#include <mutex>

#include "engine/area_resize.h"

namespace textoril {

ConversionPipeline::ConversionPipeline(int32_t workerCount, ThreadStarter starter)
    : run_(workerCount, std::move(starter)) {}

Status ConversionPipeline::prepare(const ImageView& source, const ConversionPlan& plan, SourceRowGate* gate) {
  plan_ = plan;
  return prepareWorkImage(source, plan.prepared, workImage_, run_.workerCount(), gate);
}

Status ConversionPipeline::streamShapes(const ImageView& source, const ConversionPlan& plan, SourceRowGate& gate,
                                        std::string& resultText, const ShapeStreamPoll& poll,
                                        std::chrono::milliseconds interval) {
  // Cleared before the early returns, so a refused source leaves no text of an earlier run behind.
  resultText.clear();
  plan_ = plan;
  if (!validSource(source) || plan.shapeLayout == nullptr) return sourceIncomplete();
  ShapeStream stream;
  stream.source = &source;
  stream.gate = &gate;
  stream.block = plan.prepared.size;
  stream.layout = plan.shapeLayout.get();
  stream.invertTones = plan.settings.invertTones;
  stream.workerCount = run_.workerCount();
  // With nothing to draw with, the run's text is empty too (and no row is read).
  if (!charsetDrawsCharacters(plan.settings.charsetChoice)) return Status::Ok();
  return streamShapeLines(stream, resultText, poll, interval);
}

Status ConversionPipeline::captureGrid(bool releasePrepared) {
  Status captured = capturePixelGrid(workImage_, grid_);
  if (releasePrepared) workImage_.release();
  if (captured.ok() && plan_.settings.invertTones) {
    // Flipping all eight bits of a channel gives 255 - value, and the mask leaves the top byte
    // alone: 0x00102030 becomes 0x00EFDFCF.
    for (uint32_t& pixel : grid_.pixels) pixel ^= 0x00FFFFFFu;
  }
  return captured;
}

Status ConversionPipeline::prepareGrid(const ImageView& source, const ConversionPlan& plan) {
  if (plan.prepared.resized || !validSource(source)) {
    const Status prepared = prepare(source, plan);
    return prepared.ok() ? captureGrid(true) : prepared;
  }
  plan_ = plan;
  // A copy left by an earlier conversion would otherwise stay in memory beside the new grid.
  workImage_.release();
  Status captured = capturePixelGrid(source, grid_);
  if (captured.ok() && plan_.settings.invertTones) {
    for (uint32_t& pixel : grid_.pixels) pixel ^= 0x00FFFFFFu;
  }
  return captured;
}

void ConversionPipeline::start(std::function<void()> workerEnded) {
  run_.start(grid_, plan_.table, plan_.settings, std::move(workerEnded), plan_.shapeLayout);
}

void ConversionPipeline::releaseCopies() {
  workImage_.release();
  grid_ = PixelGrid{};
}

Status ConversionPipeline::collect(std::string& resultText) {
  if (plan_.keepsGrid) return run_.collectResult(resultText);
  return run_.collectResult(resultText, [this] { grid_ = PixelGrid{}; });
}

Status ConversionPipeline::runToEnd(std::string& resultText, const Poll& poll, std::chrono::milliseconds interval) {
  // Counts ended workers, so that an end between two waits is not missed.
  struct EndSignal {
    std::mutex mutex;
    std::condition_variable ended;
    int64_t endings = 0;
  } signal;
  start([&signal] {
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
      // Comparing counts lets one wake-up cover several endings: with seen at 1 and two more
      // workers ending, endings is 3 and the wait returns at once.
      signal.ended.wait_for(lock, interval, [&] { return signal.endings != seen; });
      seen = signal.endings;
    }
    // A false answer does not leave the loop: polling goes on until the workers have stopped, so
    // `poll` may be called again after it.
    if (poll && !poll(progressPercent())) requestCancel();
    if (!anyRunning()) break;
  }
  // Every worker has ended its band, but one may still be inside the call
  // above: collect joins them all before `signal` goes away.
  return collect(resultText);
}

}  // namespace textoril
