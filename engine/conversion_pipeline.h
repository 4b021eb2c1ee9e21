// The steps of one conversion, shared by the window and the batch tool: the
// prepared copy of the picture, the pixel grid the workers read and the
// worker run. A front end measures the font and takes the recipe itself,
// makes the picture's plan (plan()), then calls the steps in this order:
// prepare, (its own question about a large result), captureGrid, start, then
// anyRunning / progressPercent / requestCancel while it polls, and collect;
// or, where the plan streams shape lines, streamShapes alone.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "common/status.h"
#include "engine/conversion_plan.h"
#include "engine/conversion_run.h"
#include "engine/engine.h"
#include "engine/image_preparation.h"
#include "engine/shape_stream.h"
#include "engine/source_row_gate.h"

namespace textoril {

class ConversionPipeline {
 public:
  // `starter` starts the worker threads (tests hold them back or make them fail).
  explicit ConversionPipeline(int32_t workerCount, ThreadStarter starter = startWorkerThread);
  ConversionPipeline(const ConversionPipeline&) = delete;
  ConversionPipeline& operator=(const ConversionPipeline&) = delete;

  int32_t workerCount() const { return run_.workerCount(); }

  // The plan of a picture of this size converted with `recipe` on this
  // pipeline's workers (see conversion_plan.h). May throw std::bad_alloc.
  ConversionPlan plan(const ConversionRecipe& recipe, PictureSize picture, bool gridAfterRun = true) const {
    return planConversion(recipe, picture, workerCount(), gridAfterRun);
  }

  // Makes the prepared copy of `source` at the plan's prepared size, and
  // keeps the plan for the steps that follow. With a `gate` the source may
  // still be being filled in, top row first.
  // REQUIRES: the plan was made for the source's size.
  Status prepare(const ImageView& source, const ConversionPlan& plan, SourceRowGate* gate = nullptr);
  // Where the plan streams shape lines: lays the picture out line by line
  // straight from its rows as the gate lets them through, with no prepared
  // copy and no grid (see shape_stream.h). The same text as prepare,
  // captureGrid and runToEnd with a plan that keeps the grid.
  // REQUIRES: the plan was made for the source's size, with shape glyphs.
  Status streamShapes(const ImageView& source, const ConversionPlan& plan, SourceRowGate& gate,
                      std::string& resultText, const ShapeStreamPoll& poll, std::chrono::milliseconds interval);
  // Gives back the prepared copy and the grid (a front end that streams
  // shapes holds neither, whatever an earlier run left).
  void releaseCopies();
  int32_t preparedWidth() const { return workImage_.width(); }
  int32_t preparedHeight() const { return workImage_.height(); }
  // The plan of the last prepare or streamShapes.
  const ConversionPlan& plan() const { return plan_; }

  // Replaces the pixel grid with the prepared copy's pixels, their tones
  // turned round where the plan's settings say so. outOfMemory when the
  // memory cannot be had (the grid is then empty). With releasePrepared the
  // copy's memory is given back at once, so that a run holds one copy only.
  Status captureGrid(bool releasePrepared = false);
  // prepare and then captureGrid(true) in one step; where the plan converts
  // the picture at its own size, the grid is made straight from the
  // source's rows, with no prepared copy held beside it (the same pixels).
  // REQUIRES: the plan was made for the source's size.
  Status prepareGrid(const ImageView& source, const ConversionPlan& plan);
  const PixelGrid& grid() const { return grid_; }

  // Starts the workers on the grid with the plan's table, settings and shape
  // layout; `workerEnded` as ConversionRun::start.
  void start(std::function<void()> workerEnded = {});
  bool anyRunning() { return run_.anyRunning(); }
  int32_t progressPercent() const { return run_.progressPercent(); }
  void requestCancel() { run_.requestCancel(); }
  // Waits for the workers, then hands out the joined text (see ConversionRun).
  // Unless the plan keeps the grid, the grid is freed before the texts are
  // joined, so the two are never held together (grid() is then empty).
  Status collect(std::string& resultText);
  // Gives back the memory the workers' texts keep for the next run.
  // REQUIRES: no worker runs.
  void releaseTexts() { run_.releaseTexts(); }

  // For a caller without an event loop: start, then poll until no worker
  // runs, then collect. Each round first waits, at most `interval` and less
  // when a worker ends, then calls `poll` with the progress (false asks the
  // workers to stop), then asks whether any worker still runs.
  using Poll = std::function<bool(int32_t progressPercent)>;
  Status runToEnd(std::string& resultText, const Poll& poll, std::chrono::milliseconds interval);

 private:
  WorkImage workImage_;  // its buffer is reused by later conversions
  ConversionPlan plan_;
  PixelGrid grid_;
  ConversionRun run_;
};

}  // namespace textoril
