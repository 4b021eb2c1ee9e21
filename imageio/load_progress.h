// How far a load has come, for a reader on another thread that works on the
// top rows of a picture while the rest is still being decoded.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace textoril {

// The state is pending (no picture yet), failed, or N >= 0: rows 0..N-1 of
// the slot hold their final pixels. Contract with the loader: once published,
// a row is never written again; the slot's data pointer, sides and stride are
// fixed from the first N >= 0 until the load ends; and after N >= 0 the load
// always succeeds, ending at the picture's height.
class LoadProgress {
 public:
  static constexpr int32_t kPending = -1;
  static constexpr int32_t kFailed = -2;

  // Loader side: rows 0..value-1 are final (or value is kFailed).
  void publish(int32_t value) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      state_.store(value, std::memory_order_release);
    }
    changed_.notify_all();
  }

  // Reader side: the state last published; the rows it names may be read.
  int32_t rowsReady() const { return state_.load(std::memory_order_acquire); }

  // Blocks until the state differs from `seen`, then answers the new state.
  int32_t waitBeyond(int32_t seen) const {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return rowsReady() != seen; });
    return rowsReady();
  }
  // The same, giving up after `timeout`: then it answers the state unchanged.
  int32_t waitBeyond(int32_t seen, std::chrono::milliseconds timeout) const {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait_for(lock, timeout, [&] { return rowsReady() != seen; });
    return rowsReady();
  }

 private:
  std::atomic<int32_t> state_{kPending};
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
};

}  // namespace textoril
