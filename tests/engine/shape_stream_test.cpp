// Shape lines laid out while the picture's rows arrive: the same text as the
// prepared copy, its grid and the run, whether the rows trickle in or pass
// through a ring just large enough; and the ways such a run ends early.
#include "engine/shape_stream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>

#include "engine/conversion_pipeline.h"
#include "tests/engine/arriving_rows.h"
#include "tests/engine/picture_fixture.h"
#include "tests/engine/small_glyphs.h"

namespace textoril {
namespace {

using testing::RingOfRows;
using testing::TestPicture;
using testing::TricklingRows;

// Handed to every run that has no poll of its own; the polled runs in the last test pass zero
// instead.
constexpr auto kInterval = std::chrono::milliseconds(1);

// The small font's cells are 2 x 4 block pixels.
struct Case {
  const char* name;
  int32_t width, height, bpp;
  float scale, aspect;
};
// Scale times width gives the cells across, and scale times aspect times height gives the lines.
// The first case has 90 * 0.3 = 27 cells of width 2 and 70 * 0.3 * 1.0 = 21 lines of height 4,
// hence its block of 54 x 84. The last has 400 * 0.25 * 0.4 = 40 lines, so 10 picture rows lie
// under each line's own 4 block rows.
const Case kCases[] = {
    {"shrinking across, growing down", 90, 70, 24, 0.3f, 1.0f},  // block 54 x 84
    {"unscaled: the block is the picture", 60, 48, 32, 0.5f, 0.5f},
    {"growing", 20, 9, 24, 1.0f, 1.0f},                        // block 40 x 36
    {"many picture rows to a line", 40, 400, 32, 0.25f, 0.4f},  // block 20 x 160
};

ConversionSettings settingsFor(const Case& c) {
  ConversionSettings settings;
  settings.scaleFactor = c.scale;
  settings.trim = false;
  // With true the set also holds the glyph whose advance is 4321 units short of 3 px, so pen
  // positions no longer fall only on quarter pixels. Copies of the settings share the one set
  // through the pointer.
  settings.shapeGlyphs = std::make_shared<ShapeGlyphSet>(testing::smallSet(true));
  return settings;
}

// The plan of the case's picture: the cell aspect in the table, grid or stream.
ConversionPlan planFor(const ConversionPipeline& pipeline, const Case& c, const ConversionSettings& settings,
                       bool gridAfterRun) {
  GlyphWidthTable table;
  table.cellAspect = c.aspect;
  // The last argument chooses the route: true yields a plan for prepare() and runToEnd(), with the
  // grid captured in between, and false one for streamShapes(). Each test asks the same pipeline
  // that will run the plan.
  return pipeline.plan({table, settings}, {c.width, c.height}, gridAfterRun);
}

TestPicture pictureFor(const Case& c) {
  TestPicture picture(c.width, c.height, c.bpp);
  // The seed depends on the size alone, 90 * 7 + 70 = 700 for the first case, so a case has the
  // same pixels in each test.
  picture.fillRandom(static_cast<uint32_t>(c.width * 7 + c.height));
  return picture;
}

// What the window does: the prepared copy, its grid, the run.
std::string viaGrid(const TestPicture& picture, const Case& c, const ConversionSettings& settings) {
  // The reference is made with two workers whatever count the streamed run uses, so a text that
  // depended on the number of workers would show up as a difference.
  ConversionPipeline pipeline(2);
  const ConversionPlan plan = planFor(pipeline, c, settings, true);
  // These checks are EXPECT because ASSERT returns without a value, which a function returning a
  // string cannot do. A failed step still fails the calling test.
  EXPECT_FALSE(plan.streamsShapes);
  EXPECT_EQ(pipeline.prepare(picture.view(), plan), Status::Code::ok);
  EXPECT_TRUE(pipeline.captureGrid());
  std::string text;
  EXPECT_EQ(pipeline.runToEnd(text, {}, kInterval), Status::Code::ok);
  return text;
}

TEST(ShapeStream, SameTextAsTheGridWhileRowsTrickleIn) {
  for (const Case& c : kCases) {
    const TestPicture picture = pictureFor(c);
    for (const bool invert : {false, true}) {
      ConversionSettings settings = settingsFor(c);
      settings.invertTones = invert;
      const std::string expected = viaGrid(picture, c, settings);
      // Two empty texts would compare equal and prove nothing, so an empty reference ends the test
      // here.
      ASSERT_FALSE(expected.empty());
      for (const int32_t workers : {1, 2, 4}) {
        SCOPED_TRACE(::testing::Message() << c.name << ", " << workers << " workers, inverted " << invert);
        TricklingRows gate(picture, 3);
        ConversionPipeline pipeline(workers);
        std::string text;
        EXPECT_EQ(pipeline.streamShapes(gate.arriving.view(), planFor(pipeline, c, settings, false), gate, text, {}, kInterval),
                  Status::Code::ok);
        EXPECT_EQ(text, expected);
        // The last line reads to the picture's last row, and gives every row up.
        EXPECT_EQ(gate.givenBack(), c.height);
      }
    }
  }
}

TEST(ShapeStream, SameTextFromARingOfRowsJustLargeEnough) {
  for (const Case& c : kCases) {
    const TestPicture picture = pictureFor(c);
    const ConversionSettings settings = settingsFor(c);
    const std::string expected = viaGrid(picture, c, settings);
    for (const int32_t workers : {1, 2, 3}) {
      ConversionPipeline pipeline(workers);
      // Needed before the gate exists, because the ring's size comes from rowSpan. The run below
      // gets a second plan built from the same arguments.
      const ConversionPlan plan = planFor(pipeline, c, settings, false);
      EXPECT_TRUE(plan.streamsShapes);
      const int32_t span = plan.rowSpan;
      ASSERT_GT(span, 0);
      // One row more than the lines read at once, held by the producer.
      const int32_t ringRows = std::min(span + 1, c.height);
      SCOPED_TRACE(::testing::Message() << c.name << ", " << workers << " workers, ring of " << ringRows);
      RingOfRows gate(picture, ringRows, ringRows - 1);
      std::string text;
      EXPECT_EQ(pipeline.streamShapes(gate.view(), planFor(pipeline, c, settings, false), gate, text, {}, kInterval),
                Status::Code::ok);
      EXPECT_EQ(text, expected);
    }
  }
}

TEST(ShapeStream, RowsThatNeverComeOrCannotBeHeldEndWithoutText) {
  const Case& c = kCases[3];
  const TestPicture picture = pictureFor(c);
  const ConversionSettings settings = settingsFor(c);
  // No row, one row, half of the 400, and all but the last. Even 399 must fail, because the final
  // line reads down to the picture's last row.
  for (const int32_t giveUpAt : {0, 1, 200, 399}) {
    for (const int32_t workers : {1, 3}) {
      TricklingRows gate(picture, 2, giveUpAt);
      ConversionPipeline pipeline(workers);
      // The old content shows that a failed run empties the string and does not merely leave it
      // untouched.
      std::string text = "old";
      EXPECT_EQ(pipeline.streamShapes(gate.arriving.view(), planFor(pipeline, c, settings, false), gate, text, {}, kInterval),
                Status::Code::corrupt)
          << "rows end at " << giveUpAt << ", " << workers << " workers";
      EXPECT_TRUE(text.empty());
    }
  }
  // A line's band covers about 20 picture rows here: a ring of 8 never holds one.
  for (const int32_t workers : {1, 3}) {
    // No row is withheld here, but a band needs more rows at once than the ring has, so the run
    // has to report corrupt instead of waiting for ever.
    RingOfRows gate(picture, 8, 7);
    ConversionPipeline pipeline(workers);
    std::string text;
    EXPECT_EQ(pipeline.streamShapes(gate.view(), planFor(pipeline, c, settings, false), gate, text, {}, kInterval),
              Status::Code::corrupt);
    EXPECT_TRUE(text.empty());
  }
}

TEST(ShapeStream, OtherCharsetsDrawNothingAsTheGridRunDoes) {
  const Case& c = kCases[0];
  const TestPicture picture = pictureFor(c);
  ConversionSettings settings = settingsFor(c);
  settings.charsetChoice = static_cast<Charset>(3);  // beyond the list's items
  // The grid run is held to an empty text first, so both routes are checked against the same
  // result. Unlike rows that fail to come, this is no error: the status is ok, and the old text is
  // still cleared.
  EXPECT_EQ(viaGrid(picture, c, settings), "");
  TricklingRows gate(picture, 3);
  ConversionPipeline pipeline(2);
  std::string text = "old";
  EXPECT_EQ(pipeline.streamShapes(gate.arriving.view(), planFor(pipeline, c, settings, false), gate, text, {}, kInterval),
            Status::Code::ok);
  EXPECT_EQ(text, "");
}

TEST(ShapeStream, APollThatSaysStopCancelsAndProgressOnlyGrows) {
  const Case& c = kCases[3];
  const TestPicture picture = pictureFor(c);
  const ConversionSettings settings = settingsFor(c);
  for (const int32_t workers : {1, 2}) {
    TricklingRows gate(picture, 1);
    ConversionPipeline pipeline(workers);
    std::string text;
    int32_t polls = 0;
    // The poll answers true at counts 1 and 2 and false at 3. A final count of exactly 3 therefore
    // also shows that nothing polls again after the stop.
    EXPECT_EQ(pipeline.streamShapes(gate.arriving.view(), planFor(pipeline, c, settings, false), gate, text,
                                    [&](int32_t) { return ++polls < 3; }, std::chrono::milliseconds(0)),
              Status::Code::cancelled);
    EXPECT_EQ(polls, 3);
    EXPECT_TRUE(text.empty());
  }
  TricklingRows gate(picture, 1);
  ConversionPipeline pipeline(2);
  std::string text;
  int32_t last = 0;
  EXPECT_EQ(pipeline.streamShapes(gate.arriving.view(), planFor(pipeline, c, settings, false), gate, text,
                                  [&](int32_t percent) {
                                    // A percentage may repeat but not fall.
                                    EXPECT_GE(percent, last);
                                    EXPECT_LE(percent, 100);
                                    last = percent;
                                    return true;
                                  },
                                  std::chrono::milliseconds(0)),
            Status::Code::ok);
  // Without this the test would pass even if the poll were never called. Reaching 100 is not
  // demanded.
  EXPECT_GT(last, 0);
}

}  // namespace
}  // namespace textoril
