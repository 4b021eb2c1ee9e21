// How many rows a streamed picture keeps in its ring, decided once the font
// is measured. The loader asks as soon as it knows the picture's size, which
// is usually before the font is ready: it then waits for the answer.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>

namespace textoril {

class RowRingPlan {
 public:
  using Rows = std::function<int32_t(int32_t width, int32_t height)>;

  // The rule, or none (every picture keeps all its rows). Decided once;
  // later calls change nothing.
  void decide(Rows rows) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (decided_) return;
      rows_ = std::move(rows);
      decided_ = true;
    }
    decidedChanged_.notify_all();
  }

  // Waits until decided, then answers for a width x height picture (0: all rows).
  int32_t ringRowsFor(int32_t width, int32_t height) {
    std::unique_lock<std::mutex> lock(mutex_);
    decidedChanged_.wait(lock, [&] { return decided_; });
    return rows_ ? rows_(width, height) : 0;
  }

 private:
  std::mutex mutex_;
  std::condition_variable decidedChanged_;
  bool decided_ = false;
  Rows rows_;
};

}  // namespace textoril
