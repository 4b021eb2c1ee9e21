// Running a conversion on worker threads: the rows are split into one band
// per worker, each worker renders its band into its own slot's text, worker 0
// publishes progress, and the caller may cancel between rows. The caller
// (the window, a batch tool) polls anyRunning() and then collects the text.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/status.h"
#include "engine/engine.h"
#include "engine/line_renderer.h"
#include "engine/shape_layout.h"
#include "engine/worker_pool.h"

namespace textoril {

// q = height / slots.size() rows per band; the last band also takes the
// remainder. With fewer rows than slots the first bands are empty
// (lastRow < firstRow). REQUIRES: slots not empty.
void splitBands(int32_t height, std::vector<WorkerSlot>& slots);

// Worker 0's progress before row `row`: ((row x 100) / height) x workerCount
// in double, truncated; it covers band 0 only (0, 28, 57 for 7 rows, 2 workers).
int32_t bandProgressPercent(int32_t row, int32_t height, int32_t workerCount);

// One per program: the worker slots are made once and reused by every run.
// All members are called from one controlling thread.
class ConversionRun {
 public:
  explicit ConversionRun(int32_t workerCount, ThreadStarter starter = startWorkerThread);
  ~ConversionRun();  // requests a cancel and joins every worker still going
  ConversionRun(const ConversionRun&) = delete;
  ConversionRun& operator=(const ConversionRun&) = delete;

  int32_t workerCount() const { return pool_.size(); }
  const WorkerSlot& slot(int32_t p) const { return slots_[static_cast<size_t>(p)]; }

  // Empties the slots' texts, splits the grid's rows (with the settings'
  // shape glyphs: its text lines) into bands, clears the
  // cancel request and starts workers 0..N-1 in that order. A run still going
  // is waited for first. `workerEnded`, when given, is called on each worker's
  // thread right after it has ended its band, so that a waiting caller can
  // look again at once; it is in place before the first worker starts.
  // Without memory for the renderer no worker starts and the run ends out of
  // memory.
  // REQUIRES: grid and table stay alive and unchanged until anyRunning()
  // returns false; the settings are copied.
  // With the settings' shape glyphs the lines are laid out with `layout`
  // when given (made from those glyphs and settings), else with one made here.
  void start(const PixelGrid& grid, const GlyphWidthTable& table, const ConversionSettings& settings,
             std::function<void()> workerEnded = {}, std::shared_ptr<const ShapeLayout> layout = nullptr);

  // Asks the workers in order and stops at the first still running. A worker
  // counts as ended once its thread has ended; it is joined then. A worker
  // whose thread could not start never runs.
  bool anyRunning() { return pool_.anyRunning(); }
  // Blocks until every worker has ended.
  void waitAll() { pool_.waitAll(); }

  // Thread-safe: seen by each worker before its next row.
  void requestCancel() { pool_.requestCancel(); }
  bool cancelRequested() const { return pool_.cancelRequested(); }
  // Worker 0's progress through its own band; never reset (0 before the first run).
  int32_t progressPercent() const { return progressPercent_.load(std::memory_order_relaxed); }

  // Gives back the memory the workers' texts keep for the next run (a front
  // end that holds a long result between runs).
  // REQUIRES: no worker runs.
  void releaseTexts();

  // After the workers have ended (waits if not): a band whose thread could
  // not be started is converted here, on the calling thread, unless the run
  // was cancelled, so that no rows go missing. Then a completed run joins the
  // slots' texts in band order into `resultText` and empties them; otherwise
  // `resultText` is left empty. `gridDone`, when given, is called as soon as
  // no band reads the grid any more, before the texts are joined (a caller
  // that has no more use for the grid frees it there). Never throws.
  // OK: the bands' texts, joined in band order, are the result; cancelled: a
  // cancel was requested; outOfMemory: a worker's text or the joined result
  // could not be had. No result unless OK.
  Status collectResult(std::string& resultText, const std::function<void()>& gridDone = {});

  // start + waitAll + collectResult, for callers without a window.
  Status convert(const PixelGrid& grid, const GlyphWidthTable& table, const ConversionSettings& settings,
                     std::string& resultText);

 private:
  void convertBand(int32_t p);
  void convertShapeBand(int32_t p);

  WorkerPool pool_;
  std::vector<WorkerSlot> slots_;
  // Per band: its text could not be had (written by the worker, read after it ended).
  std::unique_ptr<bool[]> outOfMemory_;
  // Its own cache line: worker 0 writes progress every row while all read the cancel flag.
  alignas(64) std::atomic<int32_t> progressPercent_{0};
  // Read-only for the workers while a run goes on.
  alignas(64) const PixelGrid* grid_ = nullptr;
  std::optional<LineRenderer> renderer_;
  // With a shape layout the bands are bands of text lines, each lineHeight grid rows.
  std::shared_ptr<const ShapeLayout> shapeLayout_;
  int32_t lineCount_ = 0;  // rows of text: grid rows, or lines with a shape layout
  bool noRenderer_ = false;  // the last start could not make its renderer
  Charset charsetChoice_ = kDefaultCharset;
};

}  // namespace textoril
