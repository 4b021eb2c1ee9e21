// How many rows a streamed picture keeps in its ring, decided once the font
// is measured. The loader asks as soon as it knows the picture's size, which
// is usually before the font is ready: it then waits for the answer, unless
// an early answer, from what is known before the recipe, can be given.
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
  // Rows enough for any recipe the rule may still decide, or nothing.
  using EarlyRows = std::function<std::optional<int32_t>(int32_t width, int32_t height)>;

  // Until the rule is decided, asks are answered by `rows` where it answers
  // (a loader need not wait for the recipe); the others wait as before.
  void answerEarly(EarlyRows rows) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (decided_) return;
      early_ = std::move(rows);
    }
    decidedChanged_.notify_all();
  }

  // The rule, or none (every picture keeps all its rows). Decided once;
  // later calls change nothing.
  void decide(Rows rows) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (decided_) return;
      rows_ = std::move(rows);
      early_ = nullptr;
      decided_ = true;
    }
    decidedChanged_.notify_all();
  }

  // Waits until decided or answered early, then answers for a width x
  // height picture (0: all rows).
  int32_t ringRowsFor(int32_t width, int32_t height) {
    std::unique_lock<std::mutex> lock(mutex_);
    bool askedEarly = false;
    for (;;) {
      if (decided_) return rows_ ? rows_(width, height) : 0;
      if (early_ && !askedEarly) {
        askedEarly = true;
        if (const std::optional<int32_t> rows = early_(width, height)) return *rows;
      }
      decidedChanged_.wait(lock);
    }
  }

 private:
  std::mutex mutex_;
  std::condition_variable decidedChanged_;  // decided, or an early answer came
  bool decided_ = false;
  Rows rows_;
  EarlyRows early_;
};

}  // namespace textoril
