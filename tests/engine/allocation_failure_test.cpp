// Every allocation of the resize, the preparation and the conversion run made
// to fail in turn: each must end in its out-of-memory answer or in the same
// result as without a failure, never in an exception or a crash.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "engine/area_resize.h"
#include "engine/conversion_run.h"
#include "engine/image_preparation.h"
#include "engine/line_renderer.h"
#include "failing_allocator.h"
#include "picture_fixture.h"

namespace textoril {
namespace {

using textoril::testing::TestPicture;

// Runs `operation` once with allocation 0 failing, then 1, and so on, until a
// run finishes without reaching the failing allocation; `check` judges each
// run. The operation itself must allocate nothing but what it tests.
void failEachAllocationInTurn(const std::function<void()>& operation, const std::function<void(int64_t)>& check) {
  for (int64_t n = 0;; ++n) {
    textoril::testing::failAllocation(n);
    operation();
    const bool failed = textoril::testing::allocationFailed();
    textoril::testing::stopFailingAllocations();
    check(n);
    if (!failed) {
      EXPECT_GT(n, 0) << "the operation allocated nothing: no failure was tried";
      break;
    }
    ASSERT_LT(n, 10000) << "the operation never stops allocating";
  }
}

class AlwaysReady final : public SourceRowGate {
 public:
  bool waitForRows(int32_t) override { return true; }
};

TEST(AllocationFailure, AreaResizeGivesUpCleanlyWhereverMemoryRunsOut) {
  TestPicture source(61, 47, 24);
  source.fillRandom(7);
  const int32_t width = 17;
  const int32_t height = 13;
  const size_t stride = (static_cast<size_t>(width) * 3 + 3) & ~size_t{3};
  std::vector<uint8_t> expected(stride * height, 0);
  ASSERT_TRUE(areaResize(source.view(), expected.data(), width, height, stride, 4));

  for (const bool gated : {false, true}) {
    SCOPED_TRACE(gated ? "gated" : "whole source");
    std::vector<uint8_t> out(expected.size());
    bool ok = false;
    AlwaysReady gate;
    failEachAllocationInTurn(
        [&] {
          std::fill(out.begin(), out.end(), uint8_t{0});
          ok = gated ? areaResize(source.view(), out.data(), width, height, stride, 4, gate).ok()
                     : areaResize(source.view(), out.data(), width, height, stride, 4).ok();
        },
        [&](int64_t n) {
          // A helper thread that cannot be had is no failure: its rows are done anyway.
          if (ok) {
            EXPECT_EQ(out, expected) << "allocation " << n;
          }
        });
  }
}

TEST(AllocationFailure, PreparationKeepsAPictureItCanConvert) {
  TestPicture source(90, 70, 32);
  source.fillRandom(11);
  const float scale = computeScaleFactor(50);
  WorkImage reference;
  ASSERT_EQ(prepareWorkImage(source.view(), scale, 1.0f, reference, 4), Status::Code::ok);
  const std::vector<uint8_t> resized(reference.data(), reference.data() + reference.stride() * reference.height());

  WorkImage work;
  PixelGrid grid;
  Status status;
  bool captured = false;
  failEachAllocationInTurn(
      [&] {
        work.release();
        status = prepareWorkImage(source.view(), scale, 1.0f, work, 4);
        captured = status == Status::Code::ok && capturePixelGrid(work, grid);
      },
      [&](int64_t n) {
        SCOPED_TRACE(n);
        if (status == Status::Code::outOfMemory) {
          EXPECT_TRUE(work.empty());
          return;
        }
        ASSERT_EQ(status, Status::Code::ok);
        if (work.width() == reference.width()) {
          EXPECT_EQ(std::memcmp(work.data(), resized.data(), resized.size()), 0);
        } else {  // the resized picture could not be made: the unscaled copy goes on
          EXPECT_EQ(work.width(), source.width);
          EXPECT_EQ(work.height(), source.height);
        }
        if (captured) {
          EXPECT_EQ(grid.width, work.width());
        } else {
          EXPECT_EQ(grid.width, 0);
          EXPECT_TRUE(grid.pixels.empty());
        }
      });
}

GlyphWidthTable narrowAndWideGlyphs() {
  GlyphWidthTable table;
  for (int code = 1; code < 256; ++code) table.advanceWidth[static_cast<size_t>(code)] = 2 + code % 7;
  table.maxAdvance = 8;
  return table;
}

TEST(AllocationFailure, ConversionRunEndsCompletedOrOutOfMemory) {
  PixelGrid grid;
  grid.width = 37;
  grid.height = 29;
  std::mt19937 random(3);
  for (int32_t i = 0; i < grid.width * grid.height; ++i) grid.pixels.push_back(static_cast<uint32_t>(random()));
  const GlyphWidthTable table = narrowAndWideGlyphs();
  ConversionSettings settings;
  settings.charsetChoice = Charset::withSymbols;
  settings.brightnessFactor = 1.0f;

  // A worker whose thread cannot be started leaves its band out; every other
  // failure ends the run out of memory. So a completed text is the bands'
  // texts in order, some of them possibly missing.
  constexpr int32_t kWorkers = 3;
  std::vector<WorkerSlot> bands(kWorkers);
  splitBands(grid.height, bands);
  const LineRenderer renderer(table, settings);
  std::vector<std::string> bandTexts;
  for (const WorkerSlot& band : bands) {
    std::string text;
    for (int32_t r = band.firstRow; r <= band.lastRow; ++r) renderer.renderRow(grid, r, text);
    bandTexts.push_back(text);
  }
  std::vector<std::string> allowed;
  for (unsigned present = 0; present < (1u << kWorkers); ++present) {
    std::string text;
    for (int32_t p = 0; p < kWorkers; ++p) {
      if ((present >> p) & 1u) text += bandTexts[static_cast<size_t>(p)];
    }
    allowed.push_back(text);
  }
  const std::string& expected = allowed.back();
  // One run for the program's life, as the window and the batch tool keep it.
  ConversionRun run(kWorkers);
  std::string text;
  Status outcome;
  {
    ASSERT_EQ(run.convert(grid, table, settings, text), Status::Code::ok);
    ASSERT_EQ(text, expected);
  }
  failEachAllocationInTurn([&] { outcome = run.convert(grid, table, settings, text); },
      [&](int64_t n) {
        SCOPED_TRACE(n);
        if (outcome == Status::Code::ok) {
          EXPECT_NE(std::find(allowed.begin(), allowed.end(), text), allowed.end()) << text;
        } else {
          EXPECT_EQ(outcome, Status::Code::outOfMemory);
          EXPECT_TRUE(text.empty());
        }
      });
}

}  // namespace
}  // namespace textoril

namespace textoril {
namespace {

// The answer to a failed allocation must not need memory itself.
TEST(AllocationFailure, OutOfMemoryAndCancelledStatusesNeedNoMemory) {
  textoril::testing::failAllocation(0);
  const Status outOfMemory = Status::OutOfMemory();
  const Status copied = outOfMemory;
  const Status cancelled = Status::Cancelled();
  const bool failed = textoril::testing::allocationFailed();
  textoril::testing::stopFailingAllocations();
  EXPECT_FALSE(failed);
  EXPECT_EQ(copied.code(), Status::Code::outOfMemory);
  EXPECT_FALSE(copied.message().empty());
  EXPECT_EQ(cancelled.code(), Status::Code::cancelled);
}

}  // namespace
}  // namespace textoril
