#include "engine/area_resize.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cmath>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

#include "engine/worker_pool.h"

namespace textoril {
namespace {

// Which old pixels one new pixel covers along one axis, and their weights.
struct Footprint {
  int32_t first = 0;
  int32_t count = 0;
  size_t weightOffset = 0;
};

struct AxisWeights {
  std::vector<Footprint> footprints;
  std::vector<float> weights;
};

// New pixel i covers [i * in / out, (i + 1) * in / out) of the old axis.
AxisWeights computeAxisWeights(int32_t inSize, int32_t outSize) {
  AxisWeights axis;
  axis.footprints.resize(static_cast<size_t>(outSize));
  axis.weights.reserve(static_cast<size_t>(inSize) + 2 * static_cast<size_t>(outSize));
  for (int32_t i = 0; i < outSize; ++i) {
    const double lo = static_cast<double>(i) * inSize / outSize;
    const double hi = static_cast<double>(i + 1) * inSize / outSize;
    const int32_t first = static_cast<int32_t>(std::floor(lo));
    const int32_t last = std::min(static_cast<int32_t>(std::ceil(hi)) - 1, inSize - 1);
    Footprint& fp = axis.footprints[static_cast<size_t>(i)];
    fp.weightOffset = axis.weights.size();
    double total = 0.0;
    for (int32_t j = first; j <= last; ++j) {
      const double overlap = std::min<double>(j + 1, hi) - std::max<double>(j, lo);
      if (overlap <= 1e-9) {
        if (fp.count == 0) continue;  // a sliver at the start: skip it
        break;
      }
      if (fp.count == 0) fp.first = j;
      axis.weights.push_back(static_cast<float>(overlap));
      total += overlap;
      ++fp.count;
    }
    for (int32_t k = 0; k < fp.count; ++k) {
      float& w = axis.weights[fp.weightOffset + static_cast<size_t>(k)];
      w = static_cast<float>(w / total);
    }
  }
  return axis;
}

struct ResizeJob {
  const ImageView* source;
  uint8_t* destination;
  int32_t destWidth;
  size_t destStride;
  int32_t channels;
  const AxisWeights* columns;
  const AxisWeights* rows;
};

template <int kChannels>
void resizeRows(const ResizeJob& job, int32_t firstRow, int32_t endRow, float* accumulator) {
  const size_t rowValues = static_cast<size_t>(job.source->width) * kChannels;
  for (int32_t y = firstRow; y < endRow; ++y) {
    // Vertical pass: weighted sum of the covered old rows, full old width.
    const Footprint& vy = job.rows->footprints[static_cast<size_t>(y)];
    const float* wy = job.rows->weights.data() + vy.weightOffset;
    {
      const uint8_t* src = job.source->row(vy.first);
      const float w = wy[0];
      for (size_t i = 0; i < rowValues; ++i) accumulator[i] = w * static_cast<float>(src[i]);
    }
    for (int32_t k = 1; k < vy.count; ++k) {
      const uint8_t* src = job.source->row(vy.first + k);
      const float w = wy[k];
      for (size_t i = 0; i < rowValues; ++i) accumulator[i] += w * static_cast<float>(src[i]);
    }
    // Horizontal pass straight into the new row.
    uint8_t* out = job.destination + static_cast<size_t>(y) * job.destStride;
    const Footprint* fx = job.columns->footprints.data();
    const float* weights = job.columns->weights.data();
    for (int32_t x = 0; x < job.destWidth; ++x) {
      const Footprint& f = fx[x];
      const float* wx = weights + f.weightOffset;
      const float* acc = accumulator + static_cast<size_t>(f.first) * kChannels;
      float sum[kChannels] = {};
      for (int32_t k = 0; k < f.count; ++k) {
        for (int ch = 0; ch < kChannels; ++ch) sum[ch] += wx[k] * acc[k * kChannels + ch];
      }
      for (int ch = 0; ch < kChannels; ++ch) {
        const float v = sum[ch] + 0.5f;
        out[x * kChannels + ch] = static_cast<uint8_t>(v >= 255.0f ? 255.0f : (v <= 0.0f ? 0.0f : v));
      }
    }
  }
}

void resizeBand(const ResizeJob& job, int32_t firstRow, int32_t endRow, float* accumulator) {
  if (job.channels == 4) {
    resizeRows<4>(job, firstRow, endRow, accumulator);
  } else {
    resizeRows<3>(job, firstRow, endRow, accumulator);
  }
}

// Rows are handed out one at a time in order, so every thread waits for the
// source rows just below the ones already done. The rows in progress are
// known, so the gate learns which source rows no row still to come will read.
// A source that holds only some rows at once makes a thread wait before a row
// whose footprint reaches past them, until the rows below are given up.
// Only one thread at a time waits at the gate; the others wait for it here.
// A decoder that publishes its rows then wakes one thread, not every one
// (waking them all took most of a decoder's time before a tall grid).
struct GatedRows {
  SourceRowGate* gate;
  int32_t heldAtOnce = 0;  // the gate's rowsHeldAtOnce, 0: all
  std::atomic<bool> abandoned{false};
  std::mutex mutex;
  std::condition_variable rowDone;    // a row ended, or the work was abandoned
  std::condition_variable rowsKnown;  // `known` grew, the gate is free, or the work was abandoned
  int32_t next = 0;                   // guarded by mutex
  std::vector<int32_t> inProgress;    // guarded by mutex; at most one row per thread
  int32_t released = 0;               // guarded by mutex
  int32_t known = 0;                  // guarded by mutex: source rows the gate said are there
  bool atGate = false;                // guarded by mutex: a thread waits at the gate
};

void abandon(GatedRows& shared) {
  {
    std::lock_guard<std::mutex> lock(shared.mutex);
    shared.abandoned.store(true, std::memory_order_relaxed);
  }
  shared.rowDone.notify_all();
  shared.rowsKnown.notify_all();
}

// Under the mutex: waits until the first `count` source rows are there,
// asking the gate itself when no other thread does. False when they never
// will be, or the work was abandoned.
bool waitForSourceRows(GatedRows& shared, std::unique_lock<std::mutex>& lock, int32_t count) {
  while (shared.known < count) {
    if (shared.abandoned.load(std::memory_order_relaxed)) return false;
    if (shared.atGate) {
      shared.rowsKnown.wait(lock);
      continue;
    }
    shared.atGate = true;
    lock.unlock();
    const bool there = shared.gate->waitForRows(count);
    lock.lock();
    shared.atGate = false;
    if (there) shared.known = std::max(shared.known, count);
    shared.rowsKnown.notify_all();
    if (!there) return false;
  }
  return !shared.abandoned.load(std::memory_order_relaxed);
}

// Under the mutex, row y just taken: waits until the source holds its whole
// footprint. The rows of the others in progress are given up as they end;
// when y is the only one left, its footprint alone must fit. False when it
// never will, or the work was abandoned.
bool waitForRoom(GatedRows& shared, std::unique_lock<std::mutex>& lock, const Footprint& vy) {
  if (shared.heldAtOnce <= 0) return true;
  const int64_t end = static_cast<int64_t>(vy.first) + vy.count;
  const auto fits = [&] { return end <= static_cast<int64_t>(shared.released) + shared.heldAtOnce; };
  shared.rowDone.wait(lock, [&] {
    return fits() || shared.inProgress.size() <= 1 || shared.abandoned.load(std::memory_order_relaxed);
  });
  return fits() && !shared.abandoned.load(std::memory_order_relaxed);
}

void resizeGatedRows(const ResizeJob& job, int32_t destHeight, GatedRows& shared, float* accumulator) {
  const auto& footprints = job.rows->footprints;
  int32_t y = -1;
  for (;;) {
    {
      std::unique_lock<std::mutex> lock(shared.mutex);
      if (y >= 0) {
        // Row y is done: every source row below the lowest one that a row in
        // progress or still to come reads is finished with.
        shared.inProgress.erase(std::find(shared.inProgress.begin(), shared.inProgress.end(), y));
        int32_t lowest = shared.next;
        for (const int32_t busy : shared.inProgress) lowest = std::min(lowest, busy);
        const int32_t needed = lowest < destHeight ? footprints[static_cast<size_t>(lowest)].first
                                                   : footprints[static_cast<size_t>(destHeight - 1)].first +
                                                         footprints[static_cast<size_t>(destHeight - 1)].count;
        if (needed > shared.released) {
          shared.released = needed;
          shared.gate->rowsNoLongerNeeded(needed);
        }
        if (shared.heldAtOnce > 0) shared.rowDone.notify_all();
      }
      y = shared.next;
      if (y >= destHeight || shared.abandoned.load(std::memory_order_relaxed)) return;
      ++shared.next;
      shared.inProgress.push_back(y);
      const Footprint& vy = footprints[static_cast<size_t>(y)];
      if (!waitForRoom(shared, lock, vy) || !waitForSourceRows(shared, lock, vy.first + vy.count)) {
        lock.unlock();
        abandon(shared);
        return;
      }
    }
    resizeBand(job, y, y + 1, accumulator);
  }
}

// The weights of both axes and one accumulator row per thread.
struct Workspace {
  AxisWeights columns;
  AxisWeights rows;
  std::vector<std::vector<float>> accumulators;
  std::unique_ptr<WorkerPool> pool;
};

bool makeWorkspace(const ImageView& source, int32_t destWidth, int32_t destHeight, int32_t threadCount,
                   Workspace& space) {
  const size_t rowValues = static_cast<size_t>(source.width) * static_cast<size_t>(source.bitsPerPixel / 8);
  try {
    space.columns = computeAxisWeights(source.width, destWidth);
    space.rows = computeAxisWeights(source.height, destHeight);
    space.accumulators.resize(static_cast<size_t>(threadCount));
    for (auto& acc : space.accumulators) acc.resize(rowValues);
    space.pool = std::make_unique<WorkerPool>(threadCount);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

}  // namespace

Status areaResize(const ImageView& source, uint8_t* destination, int32_t destWidth, int32_t destHeight,
                  size_t destStride, int32_t threadCount) {
  const int32_t bands = std::clamp(threadCount, 1, std::max(destHeight, 1));
  Workspace space;
  if (!makeWorkspace(source, destWidth, destHeight, bands, space)) return Status::OutOfMemory();
  auto& accumulators = space.accumulators;

  const ResizeJob job{&source, destination, destWidth, destStride, source.bitsPerPixel / 8, &space.columns,
                      &space.rows};
  const int32_t perBand = destHeight / bands;
  auto bandStart = [&](int32_t b) { return b * perBand; };
  auto bandEnd = [&](int32_t b) { return b == bands - 1 ? destHeight : (b + 1) * perBand; };
  // One band per worker; a band whose thread cannot start runs here.
  try {
    space.pool->run([&](int32_t b) {
      resizeBand(job, bandStart(b), bandEnd(b), accumulators[static_cast<size_t>(b)].data());
    });
  } catch (const std::bad_alloc&) {  // the body's copy: nothing has started
    return Status::OutOfMemory();
  }
  return Status::Ok();
}

Status areaResize(const ImageView& source, uint8_t* destination, int32_t destWidth, int32_t destHeight,
                  size_t destStride, int32_t threadCount, SourceRowGate& gate) {
  const int32_t workers = std::clamp(threadCount, 1, std::max(destHeight, 1));
  Workspace space;
  if (!makeWorkspace(source, destWidth, destHeight, workers, space)) return Status::OutOfMemory();
  auto& accumulators = space.accumulators;

  const ResizeJob job{&source, destination, destWidth, destStride, source.bitsPerPixel / 8, &space.columns,
                      &space.rows};
  GatedRows shared;
  shared.gate = &gate;
  shared.heldAtOnce = gate.rowsHeldAtOnce();
  try {
    shared.inProgress.reserve(static_cast<size_t>(workers));
  } catch (const std::bad_alloc&) {
    return Status::OutOfMemory();
  }
  // Rows are taken as they come: a worker whose thread cannot start finds none left.
  try {
    space.pool->run([&](int32_t w) {
      resizeGatedRows(job, destHeight, shared, accumulators[static_cast<size_t>(w)].data());
    });
  } catch (const std::bad_alloc&) {  // the body's copy: nothing has started
    return Status::OutOfMemory();
  }
  return shared.abandoned.load(std::memory_order_relaxed) ? sourceIncomplete() : Status::Ok();
}

struct AreaRowResize::Weights {
  AxisWeights columns;
  AxisWeights rows;
};

AreaRowResize::AreaRowResize() = default;
AreaRowResize::~AreaRowResize() = default;

bool AreaRowResize::prepare(int32_t sourceWidth, int32_t sourceHeight, int32_t destWidth, int32_t destHeight) {
  try {
    auto weights = std::make_unique<Weights>();
    weights->columns = computeAxisWeights(sourceWidth, destWidth);
    weights->rows = computeAxisWeights(sourceHeight, destHeight);
    weights_ = std::move(weights);
  } catch (const std::bad_alloc&) {
    weights_.reset();
    return false;
  }
  destWidth_ = destWidth;
  unscaled_ = sourceWidth == destWidth && sourceHeight == destHeight;
  return true;
}

int32_t AreaRowResize::firstSourceRow(int32_t first) const {
  return weights_->rows.footprints[static_cast<size_t>(first)].first;
}

int32_t AreaRowResize::endSourceRow(int32_t end) const {
  const Footprint& last = weights_->rows.footprints[static_cast<size_t>(end - 1)];
  return last.first + last.count;
}

size_t AreaRowResize::accumulatorSize(const ImageView& source) const {
  return static_cast<size_t>(source.width) * static_cast<size_t>(source.bitsPerPixel / 8);
}

void AreaRowResize::resizeRow(const ImageView& source, int32_t y, uint8_t* out, float* accumulator) const {
  // The job's destination is placed so that row y lands on `out`.
  const ResizeJob job{&source, out, destWidth_, 0, source.bitsPerPixel / 8, &weights_->columns, &weights_->rows};
  resizeBand(job, y, y + 1, accumulator);
}

int32_t gatedResizeRowSpan(int32_t sourceHeight, int32_t destHeight, int32_t threadCount) {
  // A footprint spans sourceHeight / destHeight rows plus a part row at each
  // end; at most one row per thread is in progress, and they are consecutive.
  const int64_t threads = std::clamp(threadCount, 1, std::max(destHeight, 1));
  const int64_t dest = std::max(destHeight, 1);
  const int64_t span = (threads * sourceHeight + dest - 1) / dest + 2;
  return static_cast<int32_t>(std::min<int64_t>(span, sourceHeight));
}

}  // namespace textoril
