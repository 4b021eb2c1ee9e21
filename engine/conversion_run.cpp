#include "engine/conversion_run.h"

#include <algorithm>
#include <new>
#include <exception>

namespace textoril {

void splitBands(int32_t height, std::vector<WorkerSlot>& slots) {
  const int32_t n = static_cast<int32_t>(slots.size());
  const int32_t q = height / n;
  for (int32_t p = 0; p < n; ++p) {
    WorkerSlot& slot = slots[static_cast<size_t>(p)];
    slot.firstRow = q * p;
    slot.lastRow = p == n - 1 ? height - 1 : q * (p + 1) - 1;
  }
}

int32_t bandProgressPercent(int32_t row, int32_t height, int32_t workerCount) {
  return static_cast<int32_t>(((static_cast<double>(row) * 100.0) / height) * workerCount);
}

ConversionRun::ConversionRun(int32_t workerCount, ThreadStarter starter)
    : pool_(workerCount, std::move(starter)),
      slots_(static_cast<size_t>(pool_.size())),
      outOfMemory_(new bool[static_cast<size_t>(pool_.size())]()) {}

ConversionRun::~ConversionRun() {
  requestCancel();
  waitAll();
}

void ConversionRun::start(const PixelGrid& grid, const GlyphWidthTable& table, const ConversionSettings& settings,
                          std::function<void()> workerEnded, std::shared_ptr<const ShapeLayout> layout) {
  waitAll();
  for (WorkerSlot& slot : slots_) slot.text.clear();  // keeps the memory for this run
  grid_ = &grid;
  // No renderer, no run: no worker starts and the run ends out of memory.
  noRenderer_ = false;
  shapeLayout_.reset();
  lineCount_ = grid.height;
  try {
    if (settings.shapeGlyphs) {
      shapeLayout_ = layout ? std::move(layout) : std::make_shared<const ShapeLayout>(*settings.shapeGlyphs, settings);
      lineCount_ = shapeLayout_->lineCount(grid);
    } else {
      renderer_.emplace(table, settings);
    }
  } catch (const std::exception&) {
    renderer_.reset();
    shapeLayout_.reset();
    noRenderer_ = true;
    splitBands(0, slots_);
    return;
  }
  splitBands(lineCount_, slots_);
  charsetChoice_ = settings.charsetChoice;
  for (int32_t p = 0; p < workerCount(); ++p) outOfMemory_[static_cast<size_t>(p)] = false;
  // A band whose thread cannot start is converted at collection, on the controlling thread.
  pool_.start([this](int32_t p) { convertBand(p); }, std::move(workerEnded));
}

void ConversionRun::convertShapeBand(int32_t p) {
  WorkerSlot& slot = slots_[static_cast<size_t>(p)];
  std::string text;
  text.swap(slot.text);
  try {
    ShapeLayout::Scratch scratch;
    for (int32_t line = slot.firstRow; line <= slot.lastRow; ++line) {
      if (p == 0) {
        progressPercent_.store(bandProgressPercent(line, lineCount_, workerCount()), std::memory_order_relaxed);
      }
      if (pool_.cancelRequested()) break;
      shapeLayout_->renderLine(*grid_, line, text, scratch);
    }
  } catch (const std::exception&) {  // std::bad_alloc, or std::length_error for absurd sizes
    outOfMemory_[static_cast<size_t>(p)] = true;
    std::string().swap(text);
  }
  slot.text.swap(text);
}

void ConversionRun::convertBand(int32_t p) {
  WorkerSlot& slot = slots_[static_cast<size_t>(p)];
  if (!charsetDrawsCharacters(charsetChoice_)) return;  // nothing to draw with: empty band text
  if (shapeLayout_) {
    convertShapeBand(p);
    return;
  }
  const PixelGrid& grid = *grid_;
  // Work on a local string (the slot's memory, swapped in) so that neighbouring
  // slots' string headers never share a cache line with a busy worker.
  std::string text;
  text.swap(slot.text);
  try {
    const int64_t rows = static_cast<int64_t>(slot.lastRow) - slot.firstRow + 1;
    if (rows > 0) {
      // Room up front, so rows never reallocate; only pages actually written
      // are touched. Worker 0 asks for room for the whole picture, so that its
      // text can become the result without a copy. The room is an estimate:
      // when it cannot be had, the text grows as needed instead.
      const uint64_t perRow = std::min<uint64_t>(renderer_->rowCapacity(grid.width),
                                                 8 * (static_cast<uint64_t>(grid.width) + 2));
      auto tryReserve = [&text](uint64_t bytes) {
        try {
          text.reserve(static_cast<size_t>(bytes));
          return true;
        } catch (const std::exception&) {
          return false;
        }
      };
      if (p != 0 || !tryReserve(static_cast<uint64_t>(grid.height) * perRow)) {
        tryReserve(static_cast<uint64_t>(rows) * perRow);
      }
    }
    const bool inPairs = renderer_->rendersPairsFaster();
    for (int32_t r = slot.firstRow; r <= slot.lastRow; ++r) {
      if (p == 0) {
        progressPercent_.store(bandProgressPercent(r, grid.height, workerCount()), std::memory_order_relaxed);
      }
      if (pool_.cancelRequested()) break;
      if (inPairs && r < slot.lastRow) {
        // Both rows are begun together, so the second one's progress is due now.
        if (p == 0) {
          progressPercent_.store(bandProgressPercent(r + 1, grid.height, workerCount()), std::memory_order_relaxed);
        }
        renderer_->renderRowPair(grid, r, text);
        ++r;
      } else {
        renderer_->renderRow(grid, r, text);
      }
    }
  } catch (const std::exception&) {  // std::bad_alloc, or std::length_error for absurd sizes
    outOfMemory_[static_cast<size_t>(p)] = true;
    std::string().swap(text);
  }
  slot.text.swap(text);
}

void ConversionRun::releaseTexts() {
  for (WorkerSlot& slot : slots_) std::string().swap(slot.text);
}

Status ConversionRun::collectResult(std::string& resultText, const std::function<void()>& gridDone) {
  waitAll();
  resultText.clear();
  // Out of memory: give all the texts' memory back so the program can go on.
  auto outOfMemory = [this, &resultText] {
    for (WorkerSlot& slot : slots_) std::string().swap(slot.text);
    std::string().swap(resultText);
    return Status::OutOfMemory();
  };
  if (noRenderer_) return outOfMemory();
  // A band without a thread is still converted, so the text has all its rows.
  pool_.finish();
  if (gridDone) gridDone();
  if (cancelRequested()) return Status::Cancelled();
  size_t total = 0;
  for (int32_t p = 0; p < workerCount(); ++p) {
    if (outOfMemory_[static_cast<size_t>(p)]) return outOfMemory();
    total += slots_[static_cast<size_t>(p)].text.size();
  }
  size_t next = 0;
  if (slots_[0].text.capacity() >= total) {
    // Band 0 already holds room for everything: take it over, copy the rest.
    resultText.swap(slots_[0].text);
    slots_[0].text.clear();
    next = 1;
  } else {
    try {
      resultText.reserve(total);
    } catch (const std::exception&) {
      return outOfMemory();
    }
  }
  for (; next < slots_.size(); ++next) {
    resultText.append(slots_[next].text);  // fits the room made above: no allocation
    slots_[next].text.clear();
  }
  return Status::Ok();
}

Status ConversionRun::convert(const PixelGrid& grid, const GlyphWidthTable& table,
                              const ConversionSettings& settings, std::string& resultText) {
  start(grid, table, settings);
  waitAll();
  return collectResult(resultText);
}

}  // namespace textoril
