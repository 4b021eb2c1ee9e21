#include "engine/shape_stream.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

#include "engine/area_resize.h"
#include "engine/worker_pool.h"

namespace textoril {
namespace {

// What the workers share. Lines are handed out in order, at most one per
// worker at a time; the lines in progress decide which source rows are still
// read.
struct Lines {
  const ShapeStream* stream = nullptr;
  const AreaRowResize* resize = nullptr;
  int32_t count = 0;
  int32_t heldAtOnce = 0;  // the gate's rowsHeldAtOnce, 0: all

  std::mutex mutex;
  std::condition_variable lineDone;  // a line ended, or the work stopped
  int32_t next = 0;                  // guarded by mutex
  std::vector<int32_t> inProgress;   // guarded by mutex
  int32_t released = 0;              // guarded by mutex
  int32_t done = 0;                  // guarded by mutex
  std::atomic<bool> stop{false};     // cancelled, out of memory or the source gave up
  std::atomic<bool> cancelled{false};
  std::atomic<bool> outOfMemory{false};
  std::atomic<bool> incomplete{false};

  std::vector<std::string> texts;  // one per line, each written by the worker that took it
  // The text of the lines so far in order: each line joins it as soon as all
  // before it have (while the others are still being laid out).
  std::vector<char> written;    // guarded by mutex: the line's text is written
  std::string* text = nullptr;  // guarded by mutex
  int32_t joined = 0;           // guarded by mutex
};

void stopAll(Lines& lines, std::atomic<bool>& why) {
  why.store(true, std::memory_order_relaxed);
  {
    std::lock_guard<std::mutex> lock(lines.mutex);
    lines.stop.store(true, std::memory_order_relaxed);
  }
  lines.lineDone.notify_all();
}

// The source rows line `line` reads: [first, end).
std::pair<int32_t, int32_t> sourceRowsOf(const Lines& lines, int32_t line) {
  const std::pair<int32_t, int32_t> rows = lines.stream->layout->bandRows(line, lines.stream->block.height);
  if (rows.first >= rows.second) return {0, 0};
  return {lines.resize->firstSourceRow(rows.first), lines.resize->endSourceRow(rows.second)};
}

// Under the mutex: line `ended` is done (or -1 for none), the next one is
// handed out. -1 when there is none left or the work stopped.
int32_t nextLine(Lines& lines, std::unique_lock<std::mutex>& lock, int32_t ended) {
  if (ended >= 0) {
    lines.inProgress.erase(std::find(lines.inProgress.begin(), lines.inProgress.end(), ended));
    ++lines.done;
    lines.written[static_cast<size_t>(ended)] = 1;
    while (lines.joined < lines.count && lines.written[static_cast<size_t>(lines.joined)] != 0) {
      std::string& line = lines.texts[static_cast<size_t>(lines.joined)];
      lines.text->append(line);
      std::string().swap(line);
      ++lines.joined;
    }
    // Every source row below the lowest one a line in progress or still to
    // come reads is finished with.
    int32_t lowest = lines.next;
    for (const int32_t busy : lines.inProgress) lowest = std::min(lowest, busy);
    const int32_t needed = lowest < lines.count ? sourceRowsOf(lines, lowest).first : lines.released;
    if (needed > lines.released) {
      lines.released = needed;
      lines.stream->gate->rowsNoLongerNeeded(needed);
    }
    lines.lineDone.notify_all();
  }
  if (lines.next >= lines.count || lines.stop.load(std::memory_order_relaxed)) return -1;
  const int32_t line = lines.next++;
  lines.inProgress.push_back(line);
  // A source that keeps only a ring of rows: wait until the rows below this
  // line's band are given up, unless it is the only line left in progress.
  if (lines.heldAtOnce > 0) {
    const int64_t end = sourceRowsOf(lines, line).second;
    const auto fits = [&] { return end <= static_cast<int64_t>(lines.released) + lines.heldAtOnce; };
    lines.lineDone.wait(lock, [&] {
      return fits() || lines.inProgress.size() <= 1 || lines.stop.load(std::memory_order_relaxed);
    });
    if (lines.stop.load(std::memory_order_relaxed)) return -1;
    if (!fits()) {
      lock.unlock();
      stopAll(lines, lines.incomplete);  // one band alone is larger than the ring
      lock.lock();
      return -1;
    }
  }
  return line;
}

// The block rows a line reads, one pointer each: the source's own rows when
// the block is the picture, else rows resized from it into `buffer`.
void bandRowsOf(const Lines& lines, int32_t line, std::vector<const uint8_t*>& rows, std::vector<uint8_t>& buffer,
                std::vector<float>& accumulator) {
  const ShapeStream& stream = *lines.stream;
  const std::pair<int32_t, int32_t> band = stream.layout->bandRows(line, stream.block.height);
  const auto count = static_cast<size_t>(std::max(band.second - band.first, 0));
  rows.resize(count);
  if (lines.resize->unscaled()) {
    for (size_t i = 0; i < count; ++i) rows[i] = stream.source->row(band.first + static_cast<int32_t>(i));
    return;
  }
  const size_t rowBytes = static_cast<size_t>(stream.block.width) * static_cast<size_t>(stream.source->bitsPerPixel / 8);
  buffer.resize(count * rowBytes);
  accumulator.resize(lines.resize->accumulatorSize(*stream.source));
  for (size_t i = 0; i < count; ++i) {
    uint8_t* out = buffer.data() + i * rowBytes;
    lines.resize->resizeRow(*stream.source, band.first + static_cast<int32_t>(i), out, accumulator.data());
    rows[i] = out;
  }
}

// One worker: lines until none is left. `poll` is given on the calling thread only.
void layOutLines(Lines& lines, const ShapeStreamPoll* poll, std::chrono::milliseconds interval) {
  const ShapeStream& stream = *lines.stream;
  auto lastPoll = std::chrono::steady_clock::now();
  try {
    ShapeLayout::Scratch scratch;
    std::vector<const uint8_t*> rows;
    std::vector<uint8_t> buffer;
    std::vector<float> accumulator;
    std::string text;
    int32_t line = -1;
    for (;;) {
      if (poll != nullptr && *poll && std::chrono::steady_clock::now() - lastPoll >= interval) {
        int32_t done = 0;
        {
          std::lock_guard<std::mutex> lock(lines.mutex);
          done = lines.done;
        }
        if (!(*poll)(static_cast<int32_t>(int64_t{done} * 100 / std::max(lines.count, 1)))) {
          stopAll(lines, lines.cancelled);
        }
        lastPoll = std::chrono::steady_clock::now();
      }
      {
        std::unique_lock<std::mutex> lock(lines.mutex);
        line = nextLine(lines, lock, line);
      }
      if (line < 0) return;
      if (!stream.gate->waitForRows(sourceRowsOf(lines, line).second)) {
        stopAll(lines, lines.incomplete);
        return;
      }
      bandRowsOf(lines, line, rows, buffer, accumulator);
      text.clear();
      stream.layout->renderLine(rows.data(), stream.source->bitsPerPixel / 8, stream.invertTones, stream.block.width,
                                stream.block.height, line, text, scratch);
      lines.texts[static_cast<size_t>(line)].assign(text);
    }
  } catch (const std::exception&) {  // std::bad_alloc, or std::length_error for absurd sizes
    stopAll(lines, lines.outOfMemory);
  }
}

}  // namespace

Status streamShapeLines(const ShapeStream& stream, std::string& text, const ShapeStreamPoll& poll,
                        std::chrono::milliseconds interval) {
  text.clear();
  AreaRowResize resize;
  if (!resize.prepare(stream.source->width, stream.source->height, stream.block.width, stream.block.height)) {
    return Status::OutOfMemory();
  }
  Lines lines;
  lines.text = &text;
  lines.stream = &stream;
  lines.resize = &resize;
  lines.count = stream.layout->lineCount(stream.block.height);
  lines.heldAtOnce = stream.gate->rowsHeldAtOnce();
  const int32_t workers = std::clamp(stream.workerCount, 1, std::max(lines.count, 1));
  try {
    lines.texts.resize(static_cast<size_t>(lines.count));
    lines.written.resize(static_cast<size_t>(lines.count));
    lines.inProgress.reserve(static_cast<size_t>(workers));
    WorkerPool pool(workers);
    // Lines are taken as they come: a worker whose thread cannot start finds
    // none left. Only the calling thread's worker polls.
    pool.run([&lines, &poll, interval](int32_t worker) {
      layOutLines(lines, worker == 0 ? &poll : nullptr, interval);
    });
  } catch (const std::bad_alloc&) {  // before any line was taken
    return Status::OutOfMemory();
  }
  const auto failed = [&text](Status status) {
    std::string().swap(text);
    return status;
  };
  if (lines.cancelled.load(std::memory_order_relaxed)) return failed(Status::Cancelled());
  if (lines.incomplete.load(std::memory_order_relaxed)) return failed(sourceIncomplete());
  if (lines.outOfMemory.load(std::memory_order_relaxed)) return failed(Status::OutOfMemory());
  // Every line is done: so is every row they read (the decoder has written
  // them all, so none is still being written).
  if (lines.count > 0) {
    const int32_t read = sourceRowsOf(lines, lines.count - 1).second;
    if (read > lines.released) stream.gate->rowsNoLongerNeeded(read);
  }
  // Every line ended and joined the text in order.
  return Status::Ok();
}

int32_t shapeStreamRowSpan(int32_t sourceHeight, PictureSize block, const ShapeLayout& layout, int32_t workerCount) {
  AreaRowResize resize;
  if (block.height <= 0 || !resize.prepare(1, sourceHeight, 1, block.height)) return 0;
  // The widest stretch of source rows that workerCount consecutive lines'
  // bands cover.
  const int32_t lineCount = layout.lineCount(block.height);
  const int32_t lines = std::clamp(workerCount, 1, std::max(lineCount, 1));
  int32_t span = 0;
  for (int32_t first = 0; first < lineCount; ++first) {
    const int32_t last = std::min(first + lines, lineCount) - 1;
    const int32_t top = layout.bandRows(first, block.height).first;
    const int32_t bottom = layout.bandRows(last, block.height).second;
    if (top < bottom) span = std::max(span, resize.endSourceRow(bottom) - resize.firstSourceRow(top));
  }
  return span;
}

}  // namespace textoril
