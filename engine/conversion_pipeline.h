// The steps of one conversion, shared by the window and the batch tool: the
// prepared copy of the picture, the pixel grid the workers read and the
// worker run. A front end measures the font and takes the settings snapshot
// itself, then calls the steps in this order: prepare, (its own question about
// a large result), captureGrid, start, then anyRunning / progressPercent /
// requestCancel while it polls, and collect.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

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

  // Makes the prepared copy of `source` at the snapshot's scale, the height
  // corrected by the font's cell aspect; with the settings' shape glyphs, in
  // block pixels (shapeBlockSize of those cells). With a `gate` the source
  // may still be being filled in, top row first.
  Status prepare(const ImageView& source, const ConversionSettings& settings, float cellAspect,
                 SourceRowGate* gate = nullptr);
  // What prepare makes of a width x height source with these settings.
  static PreparedSize preparedSizeFor(int32_t width, int32_t height, const ConversionSettings& settings,
                                      float cellAspect);
  // How many source rows prepare reads at once through a gate when the source
  // is width x height: the rows a ring of them must hold for the resize to go
  // on. 0 when prepare needs every row at once (it copies the source).
  int32_t gatedRowSpan(int32_t width, int32_t height, const ConversionSettings& settings, float cellAspect) const;
  // With the settings' shape glyphs, for a caller that wants no grid after
  // the run: lays the picture out line by line straight from its rows as the
  // gate lets them through, with no prepared copy and no grid (see
  // shape_stream.h). The same text as prepare, captureGrid (then
  // invertGridTones when `invertTones`) and runToEnd.
  Status streamShapes(const ImageView& source, const ConversionSettings& settings, float cellAspect,
                      SourceRowGate& gate, bool invertTones, std::string& resultText, const ShapeStreamPoll& poll,
                      std::chrono::milliseconds interval);
  // How many source rows streamShapes reads at once from a width x height source.
  int32_t shapeStreamRowSpan(int32_t width, int32_t height, const ConversionSettings& settings,
                             float cellAspect) const;
  int32_t preparedWidth() const { return workImage_.width(); }
  int32_t preparedHeight() const { return workImage_.height(); }
  // The cell grid of the text the last successful prepare leads to (what the
  // large-result question weighs): the prepared size, or with shape glyphs
  // the cells its block was measured from. 0 x 0 after a failed prepare.
  PictureSize textCells() const { return textCells_; }

  // Replaces the pixel grid with the prepared copy's pixels. outOfMemory when
  // the memory cannot be had (the grid is then empty). With releasePrepared
  // the copy's memory is given back at once, so that a run holds one copy only.
  Status captureGrid(bool releasePrepared = false);
  const PixelGrid& grid() const { return grid_; }
  // Turns every channel of the grid round (255 - value): light glyphs on a
  // dark ground, where the picture's dark parts become blanks.
  // REQUIRES: no worker runs.
  void invertGridTones();

  // Starts the workers on the grid; `workerEnded` as ConversionRun::start.
  // REQUIRES: `table` stays alive and unchanged until no worker runs.
  void start(const GlyphWidthTable& table, const ConversionSettings& settings,
             std::function<void()> workerEnded = {});
  bool anyRunning() { return run_.anyRunning(); }
  int32_t progressPercent() const { return run_.progressPercent(); }
  void requestCancel() { run_.requestCancel(); }
  // Waits for the workers, then hands out the joined text (see ConversionRun).
  // Without keepGrid the grid is freed before the texts are joined, so the
  // two are never held together (grid() is then empty).
  Status collect(std::string& resultText, bool keepGrid = true);

  // For a caller without an event loop: start, then poll until no worker
  // runs, then collect. Each round first waits, at most `interval` and less
  // when a worker ends, then calls `poll` with the progress (false asks the
  // workers to stop), then asks whether any worker still runs.
  using Poll = std::function<bool(int32_t progressPercent)>;
  Status runToEnd(const GlyphWidthTable& table, const ConversionSettings& settings, std::string& resultText,
                  const Poll& poll, std::chrono::milliseconds interval, bool keepGrid = true);

 private:
  WorkImage workImage_;  // its buffer is reused by later conversions
  PictureSize textCells_{};
  PixelGrid grid_;
  ConversionRun run_;
};

}  // namespace textoril
