/*
 * Checks a conversion split over several workers against the same rows rendered one after another
 * on the test's own thread. Small pictures of seeded noise go through a run, and the text it
 * collects must equal the reference for the whole height. Where timing matters, the run is given a
 * thread starter that holds its workers at a gate, so that polling or cancelling happens at a
 * known moment. Starting, cancelling and collecting are separate calls made in that order, while
 * converting yields the text in one call. The gate is declared before the run, so it outlives the
 * threads that refer to it.
 */
#include "engine/conversion_run.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace textoril {
namespace {

// Holds started workers until released, so a test can act while they wait.
class Gate {
 public:
  void wait() {
    std::unique_lock lock(mutex_);
    // The predicate lets a worker that arrives after the release pass at once, and sends one woken
    // without a release back to waiting.
    opened_.wait(lock, [this] { return open_; });
  }
  void release() {
    {
      std::lock_guard lock(mutex_);
      open_ = true;
    }
    // Notifies after the lock is dropped, so woken workers do not at once block on it.
    opened_.notify_all();
  }
  // Holds back later waits only; a worker already through the gate runs on.
  void close() {
    std::lock_guard lock(mutex_);
    open_ = false;
  }

 private:
  std::mutex mutex_;
  std::condition_variable opened_;
  bool open_ = false;
};

// Makes a starter whose threads wait at the gate before running their body. The lambda refers to
// the gate, which must therefore outlive the threads, but copies the set of failing workers.
ThreadStarter gatedStarter(Gate& gate, std::set<int32_t> failing = {}) {
  return [&gate, failing](int32_t worker, std::function<void()> body) {
    // An empty thread is not joinable and stands for one that could not be started; the body is
    // dropped without being run.
    if (failing.count(worker) != 0) return std::thread();
    return std::thread([&gate, body = std::move(body)] {
      gate.wait();
      body();
    });
  };
}

// The same seed gives the same pixels, so a test can build a grid twice and compare the texts.
PixelGrid noiseGrid(int32_t width, int32_t height, uint32_t seed) {
  std::mt19937 random(seed);
  PixelGrid grid;
  grid.width = width;
  grid.height = height;
  for (int32_t i = 0; i < width * height; ++i) grid.pixels.push_back(static_cast<uint32_t>(random()));
  return grid;
}

// Advances are whole pixels from 3 to 11: code 1 gives 3 + 5 = 8, and code 7 gives 3 + 35 % 9 =
// 11, the maximum set below.
GlyphWidthTable proportionalWidths() {
  GlyphWidthTable table;
  for (int code = 1; code < 256; ++code) {
    table.advanceWidth[static_cast<size_t>(code)] = (3 + (code * 5) % 9) * kAdvanceUnitsPerPixel;
  }
  table.maxAdvance = 11 * kAdvanceUnitsPerPixel;
  return table;
}

// Both end rows are included. The rows are appended to one string in order, which makes it the
// reference for any split into bands.
std::string renderedRows(const PixelGrid& grid, const GlyphWidthTable& table, const ConversionSettings& settings,
                         int32_t first, int32_t last) {
  const LineRenderer renderer(table, settings);
  std::string text;
  for (int32_t r = first; r <= last; ++r) renderer.renderRow(grid, r, text);
  return text;
}

ConversionSettings symbolSettings() {
  ConversionSettings settings;
  settings.brightnessFactor = 1.2f;
  settings.charsetChoice = Charset::withSymbols;
  settings.blankChoice = Blank::space;
  settings.trim = 1;
  return settings;
}

TEST(ConversionRun, BandsSplitTheRowsWithTheRemainderLast) {
  struct Case {
    int32_t height;
    int32_t workers;
    std::vector<std::pair<int32_t, int32_t>> bands;
  };
  // Each band gets height / workers rows and the last also takes the remainder: 10 / 4 = 2, so
  // band 3 holds rows 6 to 9. With 3 rows for 4 workers the quotient is 0, so the first three
  // bands are empty, written as 0 to -1, and the last takes every row.
  for (const Case& c : std::vector<Case>{{10, 4, {{0, 1}, {2, 3}, {4, 5}, {6, 9}}},
                                         {3, 4, {{0, -1}, {0, -1}, {0, -1}, {0, 2}}},
                                         {100, 4, {{0, 24}, {25, 49}, {50, 74}, {75, 99}}},
                                         {7, 1, {{0, 6}}}}) {
    std::vector<WorkerSlot> slots(static_cast<size_t>(c.workers));
    splitBands(c.height, slots);
    for (size_t p = 0; p < slots.size(); ++p) {
      EXPECT_EQ(std::make_pair(slots[p].firstRow, slots[p].lastRow), c.bands[p])
          << "height " << c.height << ", band " << p;
    }
  }
}

TEST(ConversionRun, ProgressCoversBandZeroTruncated) {
  struct Case {
    int32_t row, height, workers, percent;
  };
  // The expected values are row x workers x 100 / height, rounded down: row 1 of 7 with 2 workers
  // is 200 / 7 = 28.
  for (const Case& c : {Case{0, 7, 2, 0}, Case{1, 7, 2, 28}, Case{2, 7, 2, 57}, Case{1, 100, 4, 4},
                        Case{24, 100, 4, 96}, Case{99, 100, 1, 99}}) {
    EXPECT_EQ(bandProgressPercent(c.row, c.height, c.workers), c.percent)
        << "row " << c.row << " of " << c.height << ", " << c.workers << " workers";
  }
}

// Widths in fractional pixels (a 13 px sans font's unhinted advances), which
// the workers render two rows at a time.
GlyphWidthTable fractionalWidths() {
  GlyphWidthTable table;
  for (int code = 1; code < 256; ++code) table.advanceWidth[static_cast<size_t>(code)] = 236716 + code * 2459;
  // Widths rise with the code, so code 255 has the widest advance.
  table.maxAdvance = 236716 + 255 * 2459;
  return table;
}

TEST(ConversionRun, SameTextWhateverTheWorkerCount) {
  for (const GlyphWidthTable& table : {proportionalWidths(), fractionalWidths()}) {
    const ConversionSettings settings = symbolSettings();
    for (const int32_t height : {10, 3, 1}) {
      const PixelGrid grid = noiseGrid(23, height, static_cast<uint32_t>(height));
      const std::string expected = renderedRows(grid, table, settings, 0, height - 1);
      // Seven workers for three rows or one leave bands empty, which must not disturb the text.
      for (const int32_t workers : {1, 2, 3, 7}) {
        ConversionRun run(workers);
        for (int repeat = 0; repeat < 2; ++repeat) {  // slots are reused by the second run
          std::string result = "stale";
          ASSERT_EQ(run.convert(grid, table, settings, result), Status::Code::ok);
          EXPECT_EQ(result, expected) << height << " rows, " << workers << " workers, run " << repeat;
          for (int32_t p = 0; p < workers; ++p) EXPECT_TRUE(run.slot(p).text.empty());
        }
      }
    }
  }
}

// A finished run stays at the value for the last row of band 0, not at 100: 7 rows with 2 workers
// end that band at row 2, and 400 / 7 gives 57.
TEST(ConversionRun, ProgressKeepsItsLastValueBetweenRuns) {
  const GlyphWidthTable table = proportionalWidths();
  std::string result;
  ConversionRun two(2);
  EXPECT_EQ(two.progressPercent(), 0);
  two.convert(noiseGrid(5, 7, 1), table, symbolSettings(), result);
  EXPECT_EQ(two.progressPercent(), 57);

  ConversionRun four(4);
  four.convert(noiseGrid(5, 100, 2), table, symbolSettings(), result);
  EXPECT_EQ(four.progressPercent(), 96);
  // Three rows, four workers: band 0 is empty, so worker 0 never writes progress.
  ASSERT_EQ(four.convert(noiseGrid(5, 3, 3), table, symbolSettings(), result), Status::Code::ok);
  EXPECT_EQ(four.progressPercent(), 96);
  EXPECT_EQ(result, renderedRows(noiseGrid(5, 3, 3), table, symbolSettings(), 0, 2));
}

TEST(ConversionRun, WorkersRunUntilTheirThreadsEnd) {
  Gate gate;
  ConversionRun run(3, gatedStarter(gate));
  const PixelGrid grid = noiseGrid(8, 9, 4);
  // The table and settings are temporaries, destroyed before the gate opens, so the workers cannot
  // rely on the caller's objects. The grid stays alive until collection.
  run.start(grid, proportionalWidths(), symbolSettings());
  EXPECT_TRUE(run.anyRunning());
  EXPECT_TRUE(run.anyRunning());
  gate.release();
  // The deadline turns a worker that never ends into a failed check instead of an endless loop.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (run.anyRunning() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_FALSE(run.anyRunning());
  std::string result;
  EXPECT_EQ(run.collectResult(result), Status::Code::ok);
  EXPECT_EQ(result, renderedRows(grid, proportionalWidths(), symbolSettings(), 0, 8));
}

TEST(ConversionRun, CancelBeforeTheFirstRowGivesNoText) {
  const GlyphWidthTable table = proportionalWidths();
  const PixelGrid grid = noiseGrid(6, 7, 5);
  Gate gate;
  ConversionRun run(2, gatedStarter(gate));
  std::string result;
  // Opened beforehand, because this conversion needs its workers to finish before it can return a
  // text.
  gate.release();
  ASSERT_EQ(run.convert(grid, table, symbolSettings(), result), Status::Code::ok);
  ASSERT_EQ(run.progressPercent(), 57);

  gate.close();
  run.start(grid, table, symbolSettings());
  // Requested while both workers are still held at the gate, so neither can have rendered a row.
  run.requestCancel();
  gate.release();
  result = "previous";
  EXPECT_EQ(run.collectResult(result), Status::Code::cancelled);
  EXPECT_TRUE(result.empty());
  EXPECT_EQ(run.progressPercent(), 0);  // published before the cancel was seen
  EXPECT_TRUE(run.slot(0).text.empty());
  EXPECT_TRUE(run.slot(1).text.empty());

  // The next run starts afresh.
  ASSERT_EQ(run.convert(grid, table, symbolSettings(), result), Status::Code::ok);
  EXPECT_EQ(result, renderedRows(grid, table, symbolSettings(), 0, 6));
}

// A thread that cannot be had must not cost rows: its band is converted when
// the result is collected, whichever bands fail, all of them included.
TEST(ConversionRun, ABandWhoseThreadCannotStartIsConvertedAtCollection) {
  const GlyphWidthTable table = proportionalWidths();
  const ConversionSettings settings = symbolSettings();
  const PixelGrid grid = noiseGrid(9, 9, 6);
  const std::string whole = renderedRows(grid, table, settings, 0, 8);
  for (const std::set<int32_t>& failing : {std::set<int32_t>{1}, std::set<int32_t>{0}, std::set<int32_t>{0, 1, 2}}) {
    Gate gate;
    ConversionRun run(3, gatedStarter(gate, failing));
    gate.release();
    std::string result;
    ASSERT_EQ(run.convert(grid, table, settings, result), Status::Code::ok);
    EXPECT_EQ(result, whole) << "failing " << failing.size() << " from " << *failing.begin();
    EXPECT_FALSE(run.anyRunning());
  }

  // A cancel before collection still gives no text, and the next run is whole.
  Gate gate;
  // Workers 0 and 2 may finish before the cancel arrives, but band 1 has no thread and is still
  // waiting for collection. The outcome is cancelled either way.
  ConversionRun run(3, gatedStarter(gate, {1}));
  gate.release();
  std::string result = "stale";
  run.start(grid, table, settings);
  run.requestCancel();
  EXPECT_EQ(run.collectResult(result), Status::Code::cancelled);
  EXPECT_TRUE(result.empty());
  ASSERT_EQ(run.convert(grid, table, settings, result), Status::Code::ok);
  EXPECT_EQ(result, whole);
}

TEST(ConversionRun, UnknownCharsetGivesEmptyBandsWithoutProgress) {
  ConversionSettings settings = symbolSettings();
  settings.charsetChoice = Charset{3};  // beyond the list's items
  ConversionRun run(2);
  std::string result = "stale";
  EXPECT_EQ(run.convert(noiseGrid(4, 7, 7), proportionalWidths(), settings, result), Status::Code::ok);
  EXPECT_TRUE(result.empty());
  // Band 0 has rows here and would have left 57 had it published progress.
  EXPECT_EQ(run.progressPercent(), 0);
}

TEST(ConversionRun, EndingTheRunJoinsWorkersStillGoing) {
  const PixelGrid grid = noiseGrid(50, 40, 8);
  const GlyphWidthTable table = proportionalWidths();
  Gate gate;
  {
    ConversionRun run(4, gatedStarter(gate));
    run.start(grid, table, symbolSettings());
    // Must come before the run goes out of scope, since joining workers still held at the gate
    // would never end.
    gate.release();
  }  // a joinable thread left behind would end the program here
  SUCCEED();
}

}  // namespace
}  // namespace textoril
