// Speed of the conversion engine on photo-sized input: row rendering, the
// area-average resize and a whole run on one and two workers. Buffers are
// made once and reused, as the program reuses them between conversions.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "engine/area_resize.h"
#include "engine/conversion_run.h"
#include "engine/image_preparation.h"
#include "engine/line_renderer.h"
#include "tests/support/sub_pixel_widths.h"

namespace textoril {
namespace {

constexpr int32_t kPhotoWidth = 4000;
constexpr int32_t kPhotoHeight = 3000;

// The noise is a whole number from -12 to 12, since random() % 25 gives 0 to 24. The clamp is
// needed near the ends: a red base of 248 plus 12 is 260 and becomes 255, while 8 minus 12 is -4
// and becomes 0, where a bare cast could not hold the value.
uint8_t photoValue(double base, std::mt19937& random) {
  const double v = base + static_cast<double>(random() % 25) - 12.0;
  return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
}

// Smooth gradients with some noise, like a photograph.
const PixelGrid& photoGrid() {
  // Built on the first call and shared by every benchmark here. Callers fetch it before their
  // timed loop, so making 12 million pixels never counts as conversion time.
  static const PixelGrid grid = [] {
    PixelGrid g;
    g.width = kPhotoWidth;
    g.height = kPhotoHeight;
    g.pixels.resize(static_cast<size_t>(kPhotoWidth) * kPhotoHeight);
    // A fixed seed gives the same noise in every run, so timings of two builds compare work on
    // equal input.
    std::mt19937 random(42);
    for (int32_t y = 0; y < kPhotoHeight; ++y) {
      for (int32_t x = 0; x < kPhotoWidth; ++x) {
        const double red = 128 + 120 * std::sin(x * 0.0021 + y * 0.0013);
        const double green = 128 + 110 * std::cos(x * 0.0017 - y * 0.0024);
        const double blue = 128 + 100 * std::sin((x + y) * 0.0009);
        // One pixel is packed with blue in the low byte, green in bits 8 to 15 and red in bits 16
        // to 23. The source bytes of BM_PrepareAndConvertAt50 are unpacked in the same order.
        g.pixels[static_cast<size_t>(y) * kPhotoWidth + static_cast<size_t>(x)] =
            photoValue(blue, random) | photoValue(green, random) << 8 | photoValue(red, random) << 16;
      }
    }
    return g;
  }();
  return grid;
}

// Tables hold advances in fractions of a pixel, so whole-pixel widths must pass through here
// before they are stored.
constexpr int32_t px(int32_t pixels) { return pixels * kAdvanceUnitsPerPixel; }

// Every code but 0 is 7 pixels wide. The maximum advance and the cell aspect, width over height,
// repeat that 7 and have to change along with it.
GlyphWidthTable equalWidthTable() {
  GlyphWidthTable table;
  table.advanceWidth.fill(px(7));
  table.advanceWidth[0] = 0;
  table.maxAdvance = px(7);
  table.lineHeight = 13;
  table.cellAspect = 7.0f / 13.0f;
  return table;
}

// Widths like an 8-point sans font: 3 to 11 whole pixels.
GlyphWidthTable proportionalTable() {
  GlyphWidthTable table;
  // The remainder runs from 0 to 8, so widths run from 3 to 11: code 1 gives 3 + 7 = 10 and code 9
  // gives 3 + 0 = 3. Any nine codes in a row get nine different widths.
  for (int code = 1; code < 256; ++code) table.advanceWidth[static_cast<size_t>(code)] = px(3 + (code * 7) % 9);
  const std::pair<char, int32_t> ramp[] = {{'#', 7}, {'M', 8}, {'@', 11}, {'H', 7}, {'X', 6}, {'$', 6}, {'%', 10},
                                           {'+', 7}, {'/', 4}, {'=', 7},  {';', 3}, {':', 3}, {'-', 4}, {',', 3},
                                           {'.', 3}, {' ', 3}, {'Q', 8},  {'S', 6}, {'A', 6}, {'k', 5}, {'n', 6},
                                           {'o', 6}, {'_', 6}};
  // These widths replace the formula's for the listed characters, so this loop must come second.
  // The cast to unsigned char keeps the index from going negative where char is signed.
  for (const auto& [code, width] : ramp) table.advanceWidth[static_cast<unsigned char>(code)] = px(width);
  // The largest width from either source is 11, the formula's upper end and the width of '@'. A
  // wider entry above would need this value and the aspect raised too.
  table.maxAdvance = px(11);
  table.lineHeight = 13;
  table.cellAspect = 11.0f / 13.0f;
  return table;
}

ConversionSettings photoSettings() {
  ConversionSettings settings;
  settings.brightnessFactor = 1.2f;
  settings.charsetChoice = Charset::withSymbols;
  settings.blankChoice = Blank::space;
  settings.trim = 1;
  return settings;
}

// Renders the whole photo once per iteration, on the calling thread. The grid and the renderer are
// made before the loop, so only the rendering itself is timed.
void renderAllRows(benchmark::State& state, const GlyphWidthTable& table) {
  const PixelGrid& grid = photoGrid();
  const LineRenderer renderer(table, photoSettings());
  std::string text;
  size_t bytes = 0;
  for (auto _ : state) {
    text.clear();
    // As a worker renders its band: two rows at a time where that is faster.
    for (int32_t r = 0; r < grid.height; ++r) {
      // A pair needs a row below it, so the last row of an odd height goes through renderRow. The
      // extra step of r skips the second row of the pair: with 5 rows the calls start at 0, 2 and
      // 4.
      if (renderer.rendersPairsFaster() && r + 1 < grid.height) {
        renderer.renderRowPair(grid, r, text);
        ++r;
      } else {
        renderer.renderRow(grid, r, text);
      }
    }
    // Each iteration renders the same text, so the size left by the last one stands for all of
    // them in the bytes rate.
    bytes = text.size();
    benchmark::DoNotOptimize(text.data());
  }
  const double pixels = static_cast<double>(grid.width) * grid.height;
  // The counter is given the pixels of one iteration; the flag makes the library multiply by the
  // iterations and divide by the time.
  state.counters["pixels/s"] = benchmark::Counter(pixels, benchmark::Counter::kIsIterationInvariantRate);
  state.counters["bytes/s"] = benchmark::Counter(static_cast<double>(bytes), benchmark::Counter::kIsIterationInvariantRate);
}

void BM_RenderRowsEqualWidths(benchmark::State& state) { renderAllRows(state, equalWidthTable()); }
void BM_RenderRowsProportional(benchmark::State& state) { renderAllRows(state, proportionalTable()); }
void BM_RenderRowsSubPixel(benchmark::State& state) { renderAllRows(state, subPixelWidths()); }
BENCHMARK(BM_RenderRowsEqualWidths)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RenderRowsProportional)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RenderRowsSubPixel)->Unit(benchmark::kMillisecond);

// 8000 x 8000 pixels of 24 bits, as a JPEG load gives them.
const std::vector<uint8_t>& bigSource() {
  static const std::vector<uint8_t> bytes = [] {
    std::vector<uint8_t> b(static_cast<size_t>(8000) * 8000 * 3);
    std::mt19937 random(1);
    // i / 3 % 8000 is the pixel's column, so the three channels of a pixel share a base that rises
    // by one every 32 columns; the noise is drawn for each byte separately.
    for (size_t i = 0; i < b.size(); ++i) b[i] = static_cast<uint8_t>((i / 3 % 8000) / 32 + random() % 16);
    return b;
  }();
  return bytes;
}

// Shrinks by 4 across and by 8 down, so each new pixel averages 32 old ones. The destination is
// allocated once, its rows of 6000 bytes following each other without padding.
void BM_AreaResize8000To2000x1000(benchmark::State& state) {
  const ImageView source{bigSource().data(), 8000, 8000, 8000 * 3, 24};
  const size_t stride = 2000 * 3;
  std::vector<uint8_t> destination(stride * 1000);
  const int32_t threads = static_cast<int32_t>(state.range(0));
  for (auto _ : state) {
    benchmark::DoNotOptimize(areaResize(source, destination.data(), 2000, 1000, stride, threads));
  }
  state.counters["source pixels/s"] = benchmark::Counter(64e6, benchmark::Counter::kIsIterationInvariantRate);
}
// Wall time is reported because with two threads the CPU time of the calling thread alone would
// not show the whole cost.
BENCHMARK(BM_AreaResize8000To2000x1000)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

// A whole run over 12 million pixels (a 4000 x 3000 picture at full size).
void BM_ConversionRun(benchmark::State& state) {
  const PixelGrid& grid = photoGrid();
  const GlyphWidthTable table = proportionalTable();
  // One run object serves all iterations, so its construction stays outside the timing.
  ConversionRun run(static_cast<int32_t>(state.range(0)));
  std::string result;
  for (auto _ : state) {
    if (run.convert(grid, table, photoSettings(), result) != Status::Code::ok) state.SkipWithError("no result");
    benchmark::DoNotOptimize(result.data());
  }
  const double pixels = static_cast<double>(grid.width) * grid.height;
  state.counters["pixels/s"] = benchmark::Counter(pixels, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_ConversionRun)->Arg(1)->Arg(2)->ArgName("workers")->Unit(benchmark::kMillisecond)->UseRealTime();

// From the loaded 4000 x 3000 picture to the text at size position 50:
// resize, capture and convert, with the buffers of the previous conversion.
void BM_PrepareAndConvertAt50(benchmark::State& state) {
  // Unpacks the photo grid into 3 bytes a pixel, blue first, with rows of 12000 bytes and no
  // padding, which is the stride the view below states.
  static const std::vector<uint8_t> source = [] {
    std::vector<uint8_t> b(static_cast<size_t>(kPhotoWidth) * kPhotoHeight * 3);
    const PixelGrid& grid = photoGrid();
    for (size_t i = 0; i < grid.pixels.size(); ++i) {
      b[3 * i] = static_cast<uint8_t>(grid.pixels[i]);
      b[3 * i + 1] = static_cast<uint8_t>(grid.pixels[i] >> 8);
      b[3 * i + 2] = static_cast<uint8_t>(grid.pixels[i] >> 16);
    }
    return b;
  }();
  const ImageView view{source.data(), kPhotoWidth, kPhotoHeight, kPhotoWidth * 3, 24};
  const GlyphWidthTable table = proportionalTable();
  const int32_t workers = static_cast<int32_t>(state.range(0));
  WorkImage work;
  PixelGrid grid;
  ConversionRun run(workers);
  std::string result;
  for (auto _ : state) {
    // The order matters: the resize fills the work image, the capture fills the grid from it and
    // the conversion reads the grid. The aspect comes from the same table the conversion uses, so
    // the cells match the font.
    prepareWorkImage(view, computeScaleFactor(50), table.cellAspect, work, workers);
    capturePixelGrid(work, grid);
    run.convert(grid, table, photoSettings(), result);
    benchmark::DoNotOptimize(result.data());
  }
  // A plain count of the last text's bytes, not a rate; it shows whether a change in time came
  // with a change in output.
  state.counters["result bytes"] = static_cast<double>(result.size());
}
BENCHMARK(BM_PrepareAndConvertAt50)->Arg(1)->Arg(2)->ArgName("threads")->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace textoril

BENCHMARK_MAIN();
