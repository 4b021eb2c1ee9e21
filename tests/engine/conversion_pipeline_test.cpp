#include "engine/conversion_pipeline.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "engine/conversion_controls.h"
#include "engine/conversion_plan.h"
#include "engine/glyph_width_table.h"
#include "engine/image_preparation.h"
#include "engine/size_arithmetic.h"
#include "tests/engine/picture_fixture.h"
#include "tests/engine/small_glyphs.h"

namespace textoril {
namespace {

using namespace std::chrono_literals;

// Widths repeat from 4 to 8 with the code: 64 gives 4 + 64 % 5 = 8 and 65 gives 4. maxAdvance must
// match the largest of them, and cellAspect is the quotient of the two numbers set before it.
GlyphWidthTable evenWidths() {
  GlyphWidthTable table;
  for (int code = 1; code < 256; ++code) table.advanceWidth[static_cast<size_t>(code)] = 4 + code % 5;
  table.maxAdvance = 8;
  table.lineHeight = 12;
  table.cellAspect = 8.0f / 12.0f;
  return table;
}

// The defaults of the controls and of a snapshot are one and the same.
TEST(ConversionControls, DefaultControlsGiveTheDefaultSnapshot) {
  // A snapshot made without any controls or picture must equal the one computed from untouched
  // controls for a picture 640 pixels wide.
  const ConversionControls initial;
  EXPECT_EQ(conversionSettings(initial, 640), ConversionSettings{});
  EXPECT_EQ(ConversionSettings{}.scaleFactor, computeScaleFactor(initial.sizePosition));
  EXPECT_EQ(ConversionSettings{}.brightnessFactor, brightnessFactorFromPosition(initial.brightnessPosition));
}

// Each case differs in several controls at once, so a control that is dropped or swapped with
// another on the way to the snapshot shows up.
TEST(ConversionControls, SnapshotFollowsEachControl) {
  struct Case {
    const char* name;
    ConversionControls controls;
    int32_t pictureWidth;
    int32_t sizePosition;  // expected
  };
  // The automatic size goes down as the picture gets wider, and the widths 1000000 and 1 push it
  // to the two ends of the range. The position 50 in those cases must be ignored. The last case
  // takes its expected value from autoSizePosition itself, so it checks only that the value is
  // passed on.
  const std::vector<Case> cases = {
      {"own-position", {73, false, 45, Charset::lettersAndDigits, Blank::underscore, false}, 5000, 73},
      {"own-position-ignores-width", {10, false, 200, Charset::withSymbols, Blank::noBreakSpace, true}, 1, 10},
      {"auto-wide-picture-at-lowest", {50, true, 100, Charset::withSymbols, Blank::space, true}, 1000000,
       kMinSizePosition},
      {"auto-narrow-picture-at-highest", {50, true, 100, Charset::withSymbols, Blank::space, true}, 1,
       kMaxSizePosition},
      {"auto-within-range", {50, true, 100, Charset::withSymbols, Blank::space, true}, 320, autoSizePosition(320)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(sizePositionFor(c.controls, c.pictureWidth), c.sizePosition);
    const ConversionSettings settings = conversionSettings(c.controls, c.pictureWidth);
    // Exact comparison of floats is right here, as both sides come from the same function with the
    // same position.
    EXPECT_EQ(settings.scaleFactor, computeScaleFactor(c.sizePosition));
    EXPECT_EQ(settings.brightnessFactor, brightnessFactorFromPosition(c.controls.brightnessPosition));
    EXPECT_EQ(settings.charsetChoice, c.controls.charsetChoice);
    EXPECT_EQ(settings.blankChoice, c.controls.blankChoice);
    EXPECT_EQ(settings.trim, c.controls.trim);
  }
}

// Every worker's end reaches the hook handed to start, also when the workers
// end before start has returned: many workers, a picture of a few rows.
TEST(ConversionPipeline, EveryWorkerEndReachesTheHook) {
  constexpr int32_t kWorkers = 48;
  testing::TestPicture picture(3, 2, 24);
  picture.fillRandom(5);
  const GlyphWidthTable table = evenWidths();
  ConversionPipeline pipeline(kWorkers);
  ConversionSettings settings;
  settings.scaleFactor = 1.0f;
  ASSERT_EQ(pipeline.prepare(picture.view(), pipeline.plan({table, settings}, {3, 2})), Status::Code::ok);
  ASSERT_TRUE(pipeline.captureGrid());
  std::string first;
  for (int round = 0; round < 40; ++round) {
    std::atomic<int> ended{0};
    pipeline.start([&ended] { ended.fetch_add(1); });
    std::string text;
    ASSERT_EQ(pipeline.collect(text), Status::Code::ok);
    ASSERT_EQ(ended.load(), kWorkers) << "round " << round;
    if (round == 0) first = text;
    ASSERT_EQ(text, first);
  }
}

// The batch path: prepare, capture (the prepared copy given back), run to
// the end; the same text as the window's path of start and collect.
TEST(ConversionPipeline, RunToEndGivesWhatStartAndCollectGive) {
  testing::TestPicture picture(61, 47, 32);
  picture.fillRandom(9);
  const GlyphWidthTable table = evenWidths();
  ConversionControls controls;
  controls.sizePosition = 70;
  controls.blankChoice = Blank::underscore;
  const ConversionSettings settings = conversionSettings(controls, picture.width);

  const ConversionRecipe recipe{table, settings};
  const PictureSize size{picture.width, picture.height};
  ConversionPipeline window(3);
  ASSERT_EQ(window.prepare(picture.view(), window.plan(recipe, size)), Status::Code::ok);
  ASSERT_TRUE(window.captureGrid());
  window.start();
  while (window.anyRunning()) std::this_thread::yield();
  std::string expected;
  ASSERT_EQ(window.collect(expected), Status::Code::ok);

  ConversionPipeline batch(2);
  ASSERT_EQ(batch.prepare(picture.view(), batch.plan(recipe, size)), Status::Code::ok);
  const PictureSize prepared{batch.preparedWidth(), batch.preparedHeight()};
  EXPECT_EQ(prepared, computeTargetSize(61, 47, settings.scaleFactor, table.cellAspect));
  ASSERT_TRUE(batch.captureGrid(true));
  EXPECT_EQ(batch.preparedWidth(), 0);  // given back
  EXPECT_EQ(batch.grid().width, prepared.width);
  std::vector<int32_t> seen;
  std::string text;
  ASSERT_EQ(batch.runToEnd(text, [&](int32_t percent) {
    seen.push_back(percent);
    return true;
  }, 1000ms), Status::Code::ok);
  EXPECT_EQ(text, expected);
  EXPECT_FALSE(seen.empty());
  EXPECT_EQ(batch.grid().width, prepared.width);  // kept unless asked otherwise

  // A caller done with the grid has it freed before the texts are joined.
  ASSERT_TRUE(batch.prepare(picture.view(), batch.plan(recipe, size, false)) == Status::Code::ok &&
              batch.captureGrid(true));
  std::string again;
  ASSERT_EQ(batch.runToEnd(again, {}, 1000ms), Status::Code::ok);
  EXPECT_EQ(again, expected);
  EXPECT_EQ(batch.grid().width, 0);
  EXPECT_TRUE(batch.grid().pixels.empty());
}

// prepareGrid makes the grid prepare and captureGrid make, at the picture's
// own size straight from its rows (no prepared copy), tones turned round too.
TEST(ConversionPipeline, PrepareGridGivesTheGridOfPrepareAndCapture) {
  struct Case {
    int32_t bitsPerPixel;
    int32_t sizePosition;  // 100: the picture's own size
    bool invertTones;
  };
  for (const Case c : {Case{24, 100, false}, Case{32, 100, false}, Case{24, 100, true}, Case{32, 60, false},
                       Case{24, 60, true}}) {
    SCOPED_TRACE(::testing::Message() << c.bitsPerPixel << " bits, position " << c.sizePosition << ", inverted "
                                    << c.invertTones);
    testing::TestPicture picture(37, 23, c.bitsPerPixel);
    picture.fillRandom(c.bitsPerPixel + c.sizePosition);
    ConversionControls controls;
    controls.sizePosition = c.sizePosition;
    ConversionSettings settings = conversionSettings(controls, picture.width);
    settings.invertTones = c.invertTones;
    const ConversionRecipe recipe{evenWidths(), settings};
    const PictureSize size{picture.width, picture.height};

    ConversionPipeline twoSteps(2);
    ASSERT_EQ(twoSteps.prepare(picture.view(), twoSteps.plan(recipe, size)), Status::Code::ok);
    ASSERT_TRUE(twoSteps.captureGrid(true));
    ConversionPipeline oneStep(2);
    const ConversionPlan plan = oneStep.plan(recipe, size);
    EXPECT_EQ(plan.prepared.resized, c.sizePosition != 100);
    ASSERT_EQ(oneStep.prepareGrid(picture.view(), plan), Status::Code::ok);
    EXPECT_EQ(oneStep.preparedWidth(), 0);
    EXPECT_EQ(oneStep.grid().width, twoSteps.grid().width);
    EXPECT_EQ(oneStep.grid().height, twoSteps.grid().height);
    EXPECT_EQ(oneStep.grid().pixels, twoSteps.grid().pixels);
  }
}

// The plan says before anything is made what prepare then makes: the
// prepared size (the picture's own where it is copied unscaled), the cells,
// stream or grid, and a row span wherever the rows are read through a gate.
TEST(ConversionPlan, SaysWhatPrepareMakes) {
  const auto shapes = std::make_shared<ShapeGlyphSet>(testing::smallSet(true));
  struct Case {
    const char* name;
    int32_t width, height;
    float scale, aspect;
    bool withShapes, gridAfterRun;
    PictureSize cells;
    bool streams;
  };
  const Case cases[] = {
      {"resized", 90, 70, 0.25f, 0.5f, false, true, {23, 9}, false},
      {"scale 1 copies the picture whatever the aspect", 40, 30, 1.0f, 0.5f, false, true, {40, 30}, false},
      {"shapes on a grid", 90, 70, 0.25f, 1.0f, true, true, {23, 18}, false},
      {"shapes streamed", 90, 70, 0.25f, 1.0f, true, false, {23, 18}, true},
      {"the fixed ramp never streams", 90, 70, 0.25f, 1.0f, false, false, {23, 18}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TestPicture picture(c.width, c.height, 24);
    picture.fillRandom(3);
    ConversionRecipe recipe;
    recipe.table.cellAspect = c.aspect;
    recipe.settings.scaleFactor = c.scale;
    if (c.withShapes) recipe.settings.shapeGlyphs = shapes;
    ConversionPipeline pipeline(3);
    const ConversionPlan plan = pipeline.plan(recipe, {c.width, c.height}, c.gridAfterRun);
    EXPECT_EQ(plan.cells, c.cells);
    EXPECT_EQ(plan.streamsShapes, c.streams);
    EXPECT_EQ(plan.shapeLayout != nullptr, c.withShapes);
    EXPECT_EQ(plan.rowSpan > 0, plan.prepared.resized || c.streams);
    if (c.withShapes) {  // the block: the small font's cells are 2 x 4 block pixels
      EXPECT_EQ(plan.prepared.size, (PictureSize{c.cells.width * 2, c.cells.height * 4}));
    }
    if (c.streams) continue;
    ASSERT_EQ(pipeline.prepare(picture.view(), plan), Status::Code::ok);
    EXPECT_EQ((PictureSize{pipeline.preparedWidth(), pipeline.preparedHeight()}), plan.prepared.size);
  }
}

// The rows a picture's ring is sized for before the recipe is known must
// cover the plan of every recipe whose cells are no narrower, and such a
// plan must resize (a copy needs every row at once).
TEST(ConversionPlan, WidestRowSpanCoversEveryWiderCell) {
  struct Case {
    const char* name;
    int32_t width, height;
    float scale;
    int32_t narrowestCell;  // advance units
    int32_t lineHeight;
    int32_t workers;
    bool bounded;
  };
  constexpr int32_t kPixel = kAdvanceUnitsPerPixel;
  const Case cases[] = {
      {"a photo at a quarter", 4000, 3000, 0.25f, 3 * kPixel + 52429, 14, 15, true},
      {"one worker", 4000, 3000, 0.25f, 3 * kPixel + 52429, 14, 1, true},
      {"smallest size", 1800, 1400, 0.1f, 2 * kPixel, 11, 4, true},
      {"fewer rows than workers", 500, 40, 0.05f, kPixel / 2, 30, 15, true},
      {"a cell wider than the line", 300, 5000, 0.5f, 20 * kPixel, 10, 3, true},
      {"scale 1 copies the picture", 640, 480, 1.0f, 4 * kPixel, 12, 3, false},
      {"a width that stays may copy", 1000, 800, 0.9999f, 4 * kPixel, 12, 3, false},
      {"no blank advance", 640, 480, 0.25f, 0, 12, 3, false},
      {"no line height", 640, 480, 0.25f, 4 * kPixel, 0, 3, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<int32_t> bound =
        widestResizeRowSpan({c.width, c.height}, c.scale, c.narrowestCell, c.lineHeight, c.workers);
    ASSERT_EQ(bound.has_value(), c.bounded);
    if (!bound) continue;
    for (const int32_t extra : {0, 1, kPixel / 3, 2 * kPixel, 7 * kPixel + 5, 200 * kPixel}) {
      // A table as a ramp's cells make it: the blank and a wider ink character.
      std::array<int64_t, 256> advances{};
      advances[' '] = c.narrowestCell;
      advances['#'] = int64_t{c.narrowestCell} + extra;
      ConversionRecipe recipe;
      recipe.table = buildGlyphWidthTable(advances, c.lineHeight);
      recipe.settings.scaleFactor = c.scale;
      const ConversionPlan plan = planConversion(recipe, {c.width, c.height}, c.workers, false);
      EXPECT_TRUE(plan.prepared.resized) << extra;
      EXPECT_GT(plan.rowSpan, 0) << extra;
      EXPECT_LE(plan.rowSpan, *bound) << extra;
      if (extra == 0) {
        EXPECT_EQ(plan.rowSpan, *bound);
      }
    }
  }
}

}  // namespace
}  // namespace textoril
