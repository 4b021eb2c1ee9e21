#include "cli/picture_read_ahead.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

namespace textoril {
namespace {

using namespace std::chrono_literals;

// The real loader: a missing file fails, the next good one still loads.
TEST(PictureReadAhead, AFailedLoadDoesNotStopTheNext) {
  PictureReadAhead reader;
  const std::vector<std::pair<std::string, bool>> files = {
      {"/nonexistent/picture.png", false},
      {TEXTORIL_SEED_DIR "/rgb.png", true},
      {TEXTORIL_SEED_DIR "/../bad/png-40000-square-header.png", false},
      {TEXTORIL_SEED_DIR "/rgb24.tga", true},
  };
  for (const auto& [path, loads] : files) {
    SCOPED_TRACE(path);
    reader.start(path);
    const std::optional<Picture*> made = reader.picture({});
    ASSERT_TRUE(made.has_value());
    std::optional<LoadedPicture> taken = reader.take({});
    ASSERT_TRUE(taken.has_value());
    EXPECT_FALSE(reader.busy());
    EXPECT_EQ(taken->status.ok(), loads);
    EXPECT_EQ(!taken->picture.empty(), loads);
    if (!loads) {
      EXPECT_EQ(*made, nullptr);
    }
  }
}

// A load that takes its time, held until the test lets it go.
struct HeldLoad {
  std::promise<void> go;
  std::shared_future<void> released = go.get_future().share();
  std::atomic<int> running{0};
  std::atomic<int> mostAtOnce{0};
  std::atomic<int> finished{0};

  PictureReadAhead::Load load() {
    return [this](const std::string& path, Picture& picture, LoadProgress* progress) {
      const int now = ++running;
      for (int most = mostAtOnce.load(); now > most && !mostAtOnce.compare_exchange_weak(most, now);) {
      }
      released.wait();
      const bool ok = path != "bad" && picture.allocate(4, 3, 24);
      progress->publish(ok ? 3 : LoadProgress::kFailed);
      --running;
      ++finished;
      return ok ? Status::Ok() : Status::Error(Status::Code::corrupt, "beschädigt");
    };
  }
};

// Ctrl+C: a stop ends each kind of wait while the load goes on; the load
// can still be taken afterwards.
TEST(PictureReadAhead, StopEndsAWait) {
  HeldLoad held;
  PictureReadAhead reader(held.load());
  reader.start("slow");
  int asked = 0;
  const auto stopOnThirdAsk = [&asked] { return ++asked >= 3; };
  EXPECT_FALSE(reader.picture(stopOnThirdAsk).has_value());
  asked = 0;
  EXPECT_FALSE(reader.take(stopOnThirdAsk).has_value());
  asked = 0;
  {
    // The gate watches the load's progress, which the take below hands back:
    // it ends first, as in the batch tool.
    DecodedRowsGate gate(reader.progress(), stopOnThirdAsk);
    EXPECT_FALSE(gate.waitForRows(1));
  }
  EXPECT_TRUE(reader.busy());
  EXPECT_EQ(held.finished.load(), 0);

  held.go.set_value();
  std::optional<LoadedPicture> taken = reader.take({});
  ASSERT_TRUE(taken.has_value());
  EXPECT_TRUE(taken->status.ok());
  EXPECT_EQ(taken->picture.height(), 3);
}

// One load at a time: loads follow each other, and a reader that goes away
// waits for the load it started.
TEST(PictureReadAhead, OneLoadAtATime) {
  HeldLoad held;
  {
    PictureReadAhead reader(held.load());
    held.go.set_value();
    for (const char* path : {"a", "bad", "c"}) {
      reader.start(path);
      ASSERT_TRUE(reader.take({}).has_value());
    }
    reader.start("left running");
  }
  EXPECT_EQ(held.finished.load(), 4);
  EXPECT_EQ(held.mostAtOnce.load(), 1);
}

// The gate lets the resize in as soon as the rows it needs are published,
// and gives up when the load fails.
TEST(DecodedRowsGate, WaitsForPublishedRowsOrAFailure) {
  for (const bool fails : {false, true}) {
    SCOPED_TRACE(fails ? "load fails" : "rows arrive");
    LoadProgress progress;
    DecodedRowsGate gate(progress, {});
    std::thread decoder([&] {
      for (int32_t rows = 0; rows <= 5; ++rows) {
        std::this_thread::sleep_for(2ms);
        progress.publish(rows);
      }
      std::this_thread::sleep_for(2ms);
      progress.publish(fails ? LoadProgress::kFailed : 10);
    });
    EXPECT_TRUE(gate.waitForRows(3));
    EXPECT_GE(progress.rowsReady(), 3);
    EXPECT_EQ(gate.waitForRows(10), !fails);
    decoder.join();
  }
}

// Rows the resize is done with give their whole 2 MiB blocks back (they read
// as zeros); the block that also holds the next row, and every row from
// there on, keep their bytes. A load whose rows do not stream (a picture
// turned after decoding, a reader that makes it whole) keeps every row.
TEST(DecodedRowsGate, GivesBackOnlyWholeBlocksBelowTheRowsStillNeeded) {
  const size_t page = size_t{2} << 20;
  for (const bool streamed : {true, false}) {
    for (const int32_t width : {4000, 1365, 2}) {
      SCOPED_TRACE(width);
      SCOPED_TRACE(streamed);
      Picture picture;
      ASSERT_TRUE(picture.allocate(width, 3000, 24));
      std::memset(picture.data(), 0x77, picture.stride() * 3000);
      LoadProgress progress;
      if (streamed) progress.markStreamed();
      DecodedRowsGate gate(progress, {}, &picture);
      const auto start = reinterpret_cast<uintptr_t>(picture.data());
      for (const int32_t count : {1, 700, 2000}) {
        gate.rowsNoLongerNeeded(count);
        const uintptr_t kept = (start + static_cast<size_t>(count) * picture.stride()) / page * page;
        for (int32_t y = 0; y < 3000; ++y) {
          const uint8_t* row = picture.row(y);
          for (size_t x = 0; x < static_cast<size_t>(width) * 3; x += 97) {
            const bool givenBack = streamed && reinterpret_cast<uintptr_t>(row + x) < kept &&
                                   reinterpret_cast<uintptr_t>(row + x) >= (start + page - 1) / page * page;
            ASSERT_EQ(row[x], givenBack ? 0 : 0x77) << "after " << count << ", row " << y << " byte " << x;
          }
        }
      }
    }
  }
}

// In a picture that keeps a ring of rows, rows the resize is done with are
// blanked (their slots then hold black for the rows that come in their place,
// as a whole picture holds black where a damaged file ends early), and the
// resize is told how many rows the ring holds for it at once.
TEST(DecodedRowsGate, BlanksGivenUpRowsOfARing) {
  Picture picture;
  ASSERT_TRUE(picture.allocateRing(1000, 3000, 24, 200));
  ASSERT_EQ(picture.ringRows(), 200);
  std::memset(picture.data(), 0x77, picture.stride() * 200);
  LoadProgress progress;
  progress.markStreamed();
  DecodedRowsGate gate(progress, {}, &picture);
  EXPECT_EQ(gate.rowsHeldAtOnce(), ringRoom(200));
  for (const int32_t count : {1, 150, 230}) {
    gate.rowsNoLongerNeeded(count);
    for (int32_t slot = 0; slot < 200; ++slot) {
      // Rows 0..count-1 were given up; slot s holds row s or s + 200.
      const bool blanked = slot < count;
      ASSERT_EQ(picture.data()[static_cast<size_t>(slot) * picture.stride() + 5], blanked ? 0 : 0x77)
          << "after " << count << ", slot " << slot;
    }
  }
  // A picture that keeps every row holds them all at once.
  Picture whole;
  ASSERT_TRUE(whole.allocate(10, 10, 24));
  EXPECT_EQ(DecodedRowsGate(progress, {}, &whole).rowsHeldAtOnce(), 0);
}

}  // namespace
}  // namespace textoril
