// Loads watched row by row from another thread, as the batch tool's resize does.
#include <gtest/gtest.h>
#include <png.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "fixtures.h"
#include "imageio/load_progress.h"
#include "imageio/picture_loader.h"

namespace textoril {
namespace {

using fixtures::Bytes;

Bytes gradientSamples(uint32_t width, uint32_t height, int components) {
  Bytes samples;
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      for (int c = 0; c < components; ++c) samples.push_back(static_cast<uint8_t>(x * 7 + y * 3 + c * 50));
    }
  }
  return samples;
}

Bytes rgbPng(uint32_t width, uint32_t height, bool interlaced) {
  fixtures::PngImage image{.width = width, .height = height, .colorType = PNG_COLOR_TYPE_RGB, .interlaced = interlaced};
  const Bytes samples = gradientSamples(width, height, 3);
  for (uint32_t y = 0; y < height; ++y) {
    image.rows.emplace_back(samples.begin() + y * width * 3, samples.begin() + (y + 1) * width * 3);
  }
  return fixtures::makePng(image);
}

Bytes jpeg(uint32_t width, uint32_t height, int components, bool progressive) {
  return fixtures::makeJpeg({.width = width, .height = height, .components = components, .progressive = progressive,
                             .samples = gradientSamples(width, height, components)});
}

Bytes cut(Bytes bytes, size_t keep) {
  bytes.resize(keep);
  return bytes;
}

// What a reader on another thread saw: every state published, and a copy of
// each row taken as soon as it was reported final.
struct Watched {
  std::vector<int32_t> states;
  std::vector<Bytes> rowsWhenReported;
  bool loaded = false;
};

Watched loadWatched(const std::string& path, Picture& slot, int32_t endState) {
  LoadProgress progress;
  Watched seen;
  std::thread reader([&] {
    for (int32_t state = progress.rowsReady();; state = progress.waitBeyond(state)) {
      if (state == LoadProgress::kPending) continue;
      seen.states.push_back(state);
      const size_t rowBytes = static_cast<size_t>(slot.width()) * static_cast<size_t>(slot.bitsPerPixel() / 8);
      for (int32_t y = static_cast<int32_t>(seen.rowsWhenReported.size()); y < state; ++y) {
        seen.rowsWhenReported.emplace_back(slot.row(y), slot.row(y) + rowBytes);
      }
      if (state == endState || state == LoadProgress::kFailed) break;
    }
  });
  seen.loaded = loadPicture(path, slot, &progress).ok();
  // A load that never reaches the awaited end still lets the reader go.
  if (progress.rowsReady() != endState) progress.publish(LoadProgress::kFailed);
  reader.join();
  return seen;
}

class LoadProgressTest : public ::testing::Test {
 protected:
  fixtures::TempDir dir_;
};

TEST_F(LoadProgressTest, RowsReportedFinalStaySoAndTheLoadEndsAtTheHeight) {
  const Bytes baseline = jpeg(48, 300, 3, false);
  const Bytes plainPng = rgbPng(37, 300, false);
  struct Case {
    const char* name;
    Bytes file;
  };
  for (const Case& c : std::vector<Case>{
           {"png", plainPng},
           // Rows slow enough to decode that a row reported before it is
           // written is likely still black when the reader copies it.
           {"wide png", rgbPng(20000, 12, false)},
           {"interlaced png", rgbPng(37, 120, true)},
           {"png cut short", cut(plainPng, plainPng.size() / 2)},
           {"jpeg", baseline},
           {"progressive jpeg", jpeg(48, 200, 3, true)},
           {"cmyk jpeg", jpeg(40, 90, 4, false)},
           {"jpeg cut short", cut(baseline, baseline.size() / 2)},
           {"tga", fixtures::makeTga(2, 3, 2, 24, 0x20, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18})},
       }) {
    const std::string path = dir_.file("picture", c.file);
    Picture plain;
    ASSERT_TRUE(loadPicture(path, plain)) << c.name;

    Picture slot;
    const Watched seen = loadWatched(path, slot, plain.height());
    EXPECT_TRUE(seen.loaded) << c.name;
    ASSERT_FALSE(seen.states.empty()) << c.name;
    EXPECT_EQ(seen.states.back(), plain.height()) << c.name;
    for (size_t i = 0; i < seen.states.size(); ++i) {
      EXPECT_GE(seen.states[i], 0) << c.name;
      if (i > 0) {
        EXPECT_GE(seen.states[i], seen.states[i - 1]) << c.name;
      }
    }

    ASSERT_EQ(slot.width(), plain.width()) << c.name;
    ASSERT_EQ(slot.height(), plain.height()) << c.name;
    ASSERT_EQ(slot.bitsPerPixel(), plain.bitsPerPixel()) << c.name;
    ASSERT_EQ(seen.rowsWhenReported.size(), static_cast<size_t>(plain.height())) << c.name;
    const size_t rowBytes = static_cast<size_t>(plain.width()) * static_cast<size_t>(plain.bitsPerPixel() / 8);
    for (int32_t y = 0; y < plain.height(); ++y) {
      ASSERT_EQ(std::memcmp(slot.row(y), plain.row(y), rowBytes), 0) << c.name << " row " << y;
      ASSERT_EQ(std::memcmp(seen.rowsWhenReported[static_cast<size_t>(y)].data(), plain.row(y), rowBytes), 0)
          << c.name << ": row " << y << " changed after it was reported final";
    }
  }
}

TEST_F(LoadProgressTest, FailedLoadsReportFailure) {
  Bytes damaged = rgbPng(4, 4, false);
  damaged[16] = 0x7F;  // IHDR width changed without its checksum: refused from the header
  struct Case {
    const char* name;
    std::string path;
  };
  for (const Case& c : std::vector<Case>{
           {"missing file", dir_.path() + "/missing.png"},
           {"folder", dir_.path()},
           {"not a picture", dir_.file("text.png", Bytes{'h', 'e', 'l', 'l', 'o'})},
           {"damaged header", dir_.file("damaged.png", damaged)},
       }) {
    Picture slot;
    const Watched seen = loadWatched(c.path, slot, LoadProgress::kFailed);
    EXPECT_FALSE(seen.loaded) << c.name;
    EXPECT_EQ(seen.states, std::vector<int32_t>{LoadProgress::kFailed}) << c.name;
    EXPECT_TRUE(slot.empty()) << c.name;
  }
}

// A reader that gives rows back holds the loader a little ahead of itself:
// the loader stops at the row it is held at, goes on as far as the reader
// needs or the hold moves, and runs freely once released.
TEST(LoadProgressHold, TheLoaderWaitsAtTheHoldUntilTheReaderMovesIt) {
  LoadProgress progress;
  progress.holdLoaderAt(10);
  std::thread loader([&] {
    for (int32_t rows = 1; rows <= 100; ++rows) {
      progress.publish(rows);
      progress.waitForRoom(rows);
    }
  });
  const auto settlesAt = [&](int32_t rows) {
    for (int32_t seen = progress.rowsReady(); seen < rows;) seen = progress.waitBeyond(seen);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return progress.rowsReady();
  };
  EXPECT_EQ(settlesAt(10), 10);
  progress.readerNeeds(30);  // more than the hold: the loader must get there
  EXPECT_EQ(settlesAt(30), 30);
  progress.holdLoaderAt(20);  // below what the reader needs: changes nothing
  EXPECT_EQ(settlesAt(30), 30);
  progress.holdLoaderAt(50);
  EXPECT_EQ(settlesAt(50), 50);
  progress.releaseLoader();
  loader.join();
  EXPECT_EQ(progress.rowsReady(), 100);
}

// Readers waiting for different rows are each woken once their rows are
// there, though a publish wakes readers only when one of them is due: none
// sits out its timeout, and none returns before its rows are final.
TEST(LoadProgressWake, EveryReaderWakesWhenItsRowsAreThere) {
  LoadProgress progress;
  const std::vector<int32_t> wanted = {1, 10, 11, 50, 100, 100, 300};
  std::vector<int32_t> seen(wanted.size(), 0);
  std::vector<std::chrono::steady_clock::duration> waited(wanted.size());
  std::vector<std::thread> readers;
  for (size_t i = 0; i < wanted.size(); ++i) {
    readers.emplace_back([&, i] {
      const auto start = std::chrono::steady_clock::now();
      seen[i] = progress.waitForRows(wanted[i], std::chrono::seconds(20));
      waited[i] = std::chrono::steady_clock::now() - start;
    });
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(20));  // the readers are waiting
  for (int32_t rows = 0; rows <= 200; ++rows) progress.publish(rows);
  // The last reader's rows never come: the failure wakes it.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  progress.publish(LoadProgress::kFailed);
  for (std::thread& reader : readers) reader.join();
  for (size_t i = 0; i < wanted.size(); ++i) {
    if (wanted[i] <= 200) {
      EXPECT_GE(seen[i], wanted[i]) << "reader " << i;
    } else {
      EXPECT_EQ(seen[i], LoadProgress::kFailed) << "reader " << i;
    }
    EXPECT_LT(waited[i], std::chrono::seconds(10)) << "reader " << i << " was not woken";
  }
}

}  // namespace
}  // namespace textoril
