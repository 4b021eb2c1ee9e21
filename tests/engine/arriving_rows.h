// Sources whose rows arrive top-down from a thread of their own, for the
// consumers that read a picture while it is still being decoded.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include "engine/source_row_gate.h"
#include "tests/engine/picture_fixture.h"

namespace textoril::testing {

// Copies the finished picture's rows into `arriving` a few at a time on a
// thread of its own and lets them through the gate only then: a resize that
// reads a row before the gate allows it sees the filler bytes and gives
// another result. Rows the resize says it no longer needs are overwritten at
// once, so reading one of them later gives another result too. With
// `giveUpAt`, no rows come after that one.
class TricklingRows final : public SourceRowGate {
  const TestPicture& finished_;

 public:
  TricklingRows(const TestPicture& finished, int32_t step, int32_t giveUpAt = -1)
      : finished_(finished), arriving(finished.width, finished.height, finished.bitsPerPixel), step_(step),
        end_(giveUpAt < 0 ? finished.height : giveUpAt) {
    thread_ = std::thread([this] { deliver(); });
  }
  ~TricklingRows() override { thread_.join(); }

  bool waitForRows(int32_t count) override {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return released_ >= count || released_ == end_; });
    return released_ >= count;
  }

  void rowsNoLongerNeeded(int32_t count) override {
    std::lock_guard<std::mutex> lock(mutex_);
    EXPECT_GT(count, givenBack_);
    EXPECT_LE(count, released_);
    std::fill(arriving.bytes.begin(), arriving.bytes.begin() + static_cast<std::ptrdiff_t>(count * finished_.stride),
              uint8_t{0xA5});
    givenBack_ = count;
  }

  int32_t givenBack() {
    std::lock_guard<std::mutex> lock(mutex_);
    return givenBack_;
  }

  TestPicture arriving;

 private:
  void deliver() {
    for (int32_t y = 0; y < end_; y += step_) {
      const int32_t next = std::min(y + step_, end_);
      {
        std::lock_guard<std::mutex> lock(mutex_);
        const size_t bytes = static_cast<size_t>(next - y) * finished_.stride;
        std::memcpy(arriving.bytes.data() + static_cast<size_t>(y) * finished_.stride,
                    finished_.bytes.data() + static_cast<size_t>(y) * finished_.stride, bytes);
        released_ = next;
      }
      changed_.notify_all();
      std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
    // Nothing at all to deliver still has to wake a waiter.
    std::lock_guard<std::mutex> lock(mutex_);
    changed_.notify_all();
  }

  int32_t step_;
  int32_t end_;
  std::mutex mutex_;
  std::condition_variable changed_;
  int32_t released_ = 0;
  int32_t givenBack_ = 0;
  std::thread thread_;
};

// A producer that keeps only a ring of `ringRows` rows, as a picture read once
// while it is decoded: row y goes to slot y % ringRows, and only once the
// consumer has given up the row that slot held before. The consumer reads
// through a view of the ring; a row read after the producer moved on reads
// another row's bytes and gives another result.
class RingOfRows final : public SourceRowGate {
  const TestPicture& finished_;

 public:
  RingOfRows(const TestPicture& finished, int32_t ringRows, int32_t heldAtOnce)
      : finished_(finished), ring(finished.width, ringRows, finished.bitsPerPixel), heldAtOnce_(heldAtOnce) {
    std::fill(ring.bytes.begin(), ring.bytes.end(), uint8_t{0xA5});
    thread_ = std::thread([this] { deliver(); });
  }
  ~RingOfRows() override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopped_ = true;
    }
    changed_.notify_all();
    thread_.join();
  }

  ImageView view() const {
    ImageView v = ring.view();
    v.height = finished_.height;
    v.ringRows = ring.height;
    return v;
  }

  bool waitForRows(int32_t count) override {
    std::unique_lock<std::mutex> lock(mutex_);
    EXPECT_LE(count, givenBack_ + heldAtOnce_) << "waits for a row the ring cannot hold yet";
    changed_.wait(lock, [&] { return delivered_ >= count || delivered_ == finished_.height; });
    return delivered_ >= count;
  }
  void rowsNoLongerNeeded(int32_t count) override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      givenBack_ = count;
    }
    changed_.notify_all();
  }
  int32_t rowsHeldAtOnce() const override { return heldAtOnce_; }

  TestPicture ring;

 private:
  void deliver() {
    for (int32_t y = 0; y < finished_.height; ++y) {
      {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [&] { return stopped_ || y < givenBack_ + ring.height; });
        if (stopped_) return;
        std::memcpy(ring.bytes.data() + static_cast<size_t>(y % ring.height) * ring.stride,
                    finished_.bytes.data() + static_cast<size_t>(y) * finished_.stride, finished_.stride);
        delivered_ = y + 1;
      }
      changed_.notify_all();
    }
  }

  int32_t heldAtOnce_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool stopped_ = false;
  int32_t delivered_ = 0;
  int32_t givenBack_ = 0;
  std::thread thread_;
};

}  // namespace textoril::testing
