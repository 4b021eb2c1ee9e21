// How far a load has come, for a reader on another thread that works on the
// top rows of a picture while the rest is still being decoded.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <climits>
#include <cstdint>
#include <functional>
#include <mutex>
#include <utility>

namespace textoril {

// A reader that streams rows writes at most this many past the room it was
// last given (LoadProgress::waitForRoom) before it reports and waits again.
inline constexpr int32_t kMaxRowsPerWrite = 16;

// How far past the rows a reader has given up a loader may be let go into a
// picture that keeps a ring of `ringRows` rows, so that it never writes over a
// row the reader has not given up.
inline constexpr int32_t ringRoom(int32_t ringRows) { return ringRows - kMaxRowsPerWrite; }

// The state is pending (no picture yet), failed, or N >= 0: rows 0..N-1 of
// the slot hold their final pixels. Contract with the loader: once published,
// a row is never written again; the slot's data pointer, sides and stride are
// fixed from the first N >= 0 until the load ends; and after N >= 0 the load
// always succeeds, ending at the picture's height.
class LoadProgress {
 public:
  static constexpr int32_t kPending = -1;
  static constexpr int32_t kFailed = -2;

  // Loader side: rows 0..value-1 are final (or value is kFailed). Readers
  // are woken only when one of them waits for rows this makes ready: a
  // decoder publishes every few rows, and waking every reader each time cost
  // more than the rows themselves.
  void publish(int32_t value) {
    bool wake = false;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      state_.store(value, std::memory_order_release);
      if (value < 0 || value >= wakeAt_) {
        wake = true;
        wakeAt_ = kNoLimit;
      }
    }
    if (wake) changed_.notify_all();
  }

  // Reader side, before the load starts: a reader that reads the rows once,
  // top-down, as they come, and gives them back behind it (holdLoaderAt), may
  // have a streamed picture keep only a ring of its rows. `rows` answers how
  // many for a picture of width x height (0: every row). The loader asks it
  // on its own thread, once, before the picture is made.
  using RingRows = std::function<int32_t(int32_t width, int32_t height)>;
  void setRingRows(RingRows rows) { ringRows_ = std::move(rows); }
  // Loader side: the ring the reader wants for a streamed picture (0: none).
  int32_t ringRowsFor(int32_t width, int32_t height) const { return ringRows_ ? ringRows_(width, height) : 0; }

  // Loader side, before the first publish: the rows come one after the other
  // as they are decoded, and the loader may be held between them.
  void markStreamed() { streamed_.store(true, std::memory_order_release); }
  // Reader side: true once the loader said its rows stream. Only then does a
  // reader give rows back or hold the loader (a picture turned after decoding
  // or read whole has no rows to give back early).
  bool streamed() const { return streamed_.load(std::memory_order_acquire); }

  // Loader side, after publishing `rows` decoded rows: waits while the
  // reader holds the loader at or below that row (never, unless it does).
  void waitForRoom(int32_t rows) const {
    std::unique_lock<std::mutex> lock(mutex_);
    roomChanged_.wait(lock, [&] { return rows < limit_; });
  }

  // Reader side, for a reader that gives rows back as it goes: the loader
  // may run on to row `row` and then waits (never below the rows the reader
  // said it needs).
  void holdLoaderAt(int32_t row) const {
    bool moreRoom = false;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      const int32_t limit = row > needed_ ? row : needed_;
      moreRoom = limit > limit_;
      limit_ = limit;
    }
    if (moreRoom) roomChanged_.notify_all();
  }
  // Reader side: rows 0..count-1 are wanted; a held loader may go that far.
  void readerNeeds(int32_t count) const {
    bool moreRoom = false;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (count > needed_) needed_ = count;
      if (limit_ < needed_) {
        limit_ = needed_;
        moreRoom = true;
      }
    }
    if (moreRoom) roomChanged_.notify_all();
  }
  // Reader side: the loader runs freely again, for good.
  void releaseLoader() const {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      limit_ = kNoLimit;
      needed_ = kNoLimit;
    }
    roomChanged_.notify_all();
  }

  // Reader side: the state last published; the rows it names may be read.
  int32_t rowsReady() const { return state_.load(std::memory_order_acquire); }

  // Blocks until the state differs from `seen`, then answers the new state.
  // (A state only grows, or turns to kFailed.)
  int32_t waitBeyond(int32_t seen) const {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return readyOrWaitFor(seen + 1); });
    return rowsReady();
  }
  // The same, giving up after `timeout`: then it answers the state unchanged.
  int32_t waitBeyond(int32_t seen, std::chrono::milliseconds timeout) const {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait_for(lock, timeout, [&] { return readyOrWaitFor(seen + 1); });
    return rowsReady();
  }
  // Blocks until at least `count` rows are final or the load failed, giving
  // up after `timeout`; answers the state.
  int32_t waitForRows(int32_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait_for(lock, timeout, [&] { return readyOrWaitFor(count); });
    return rowsReady();
  }

 private:
  static constexpr int32_t kNoLimit = INT32_MAX;

  // Under mutex_: true when `count` rows are final or the load failed;
  // otherwise the next publish that reaches `count` wakes the readers.
  bool readyOrWaitFor(int32_t count) const {
    const int32_t state = rowsReady();
    if (state == kFailed || state >= count) return true;
    if (count < wakeAt_) wakeAt_ = count;
    return false;
  }

  std::atomic<int32_t> state_{kPending};
  std::atomic<bool> streamed_{false};
  RingRows ringRows_;
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  mutable std::condition_variable roomChanged_;
  mutable int32_t limit_ = kNoLimit;  // guarded by mutex_
  mutable int32_t needed_ = 0;        // guarded by mutex_
  mutable int32_t wakeAt_ = kNoLimit;  // guarded by mutex_: the fewest rows a reader waits for
};

}  // namespace textoril
