// What measuring a font costs a conversion: finding it through fontconfig,
// and opening it with FreeType, which measures all 256 codes, for the fonts
// of the presets and a plain outline font.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>
#include <string>

#include "engine/conversion_run.h"
#include "engine/glyph_width_table.h"
#include "engine/shape_layout.h"
#include "fonttext/font_answer_cache.h"
#include "fonttext/font_face.h"
#include "fonttext/font_ramp.h"
#include "fonttext/measuring_face.h"
#include "fonttext/shape_glyphs.h"

namespace textoril {
namespace {

const FontRequest kRequests[] = {
    {"Tahoma", 11, 400, false},       // strikes at the size
    {"Arial", 13, 400, false},        // outlines, linear advances
    {"DejaVu Sans", 12, 400, false},  // outlines, linear advances
};

void BM_Resolve(benchmark::State& state) {
  const FontRequest& request = kRequests[state.range(0)];
  for (auto _ : state) benchmark::DoNotOptimize(resolveFont(request));
  state.SetLabel(request.family);
}
BENCHMARK(BM_Resolve)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);

// A kept answer found as a run of the batch tool finds it: the file read,
// every path of its fingerprint looked at, without fontconfig.
void BM_KeptAnswerLookup(benchmark::State& state) {
  const FontRequest& request = kRequests[state.range(0)];
  std::string folder = (std::filesystem::temp_directory_path() / "textoril-bench-answers-XXXXXX").string();
  if (::mkdtemp(folder.data()) == nullptr) {
    state.SkipWithError("no temporary folder");
    return;
  }
  const std::string file = folder + "/textoril/font-answers";
  const auto answer = resolveFont(request);
  // An answer found while the program was new is not kept: this one is made
  // as if the program were older.
  if (answer) FontAnswerCache(file, "bench").record(request, *answer);
  for (auto _ : state) benchmark::DoNotOptimize(FontAnswerCache(file, "bench").lookup(request));
  if (!FontAnswerCache(file, "bench").lookup(request)) state.SetLabel("miss: the program is too new to keep answers");
  else state.SetLabel(request.family);
  std::filesystem::remove_all(folder);
}
BENCHMARK(BM_KeptAnswerLookup)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);

// Open plus all 256 advances and the line height.
void BM_OpenAndMeasure256(benchmark::State& state) {
  const FontRequest& request = kRequests[state.range(0)];
  const auto font = resolveFont(request);
  if (!font) {
    state.SkipWithError("font not found");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(FontFace::open(*font, request.pixelSize));
  state.SetLabel(request.family);
}
BENCHMARK(BM_OpenAndMeasure256)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);

// The same under full hinting, where every glyph runs through the hinter.
void BM_OpenAndMeasure256Hinted(benchmark::State& state) {
  const FontRequest& request = kRequests[state.range(0)];
  auto font = resolveFont(request);
  if (!font) {
    state.SkipWithError("font not found");
    return;
  }
  font->settings.hintStyle = HintStyle::Full;
  for (auto _ : state) benchmark::DoNotOptimize(FontFace::open(*font, request.pixelSize));
  state.SetLabel(request.family);
}
BENCHMARK(BM_OpenAndMeasure256Hinted)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);

// What --ramp font adds to a run: drawing every candidate's glyph to measure
// its ink, choosing the ramp and narrowing the cells (the face is open and
// the table measured anyway). Every printable ASCII character is a candidate.
void BM_MeasureInkAndBuildRamp(benchmark::State& state) {
  const FontRequest& request = kRequests[state.range(0)];
  const auto font = resolveFont(request);
  const auto face = font ? FontFace::open(*font, request.pixelSize) : nullptr;
  if (!face) {
    state.SkipWithError("font not found");
    return;
  }
  const GlyphWidthTable table = glyphWidthTableOf(*face);
  for (auto _ : state) benchmark::DoNotOptimize(buildFontRamp(*face, table, Charset{1}, Blank{0}));
  state.SetLabel(request.family);
}
BENCHMARK(BM_MeasureInkAndBuildRamp)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

// --ramp shape on one core: a block 960 px wide and 80 lines high (in
// block pixels, as the pipeline prepares it) laid out in the font, after
// drawing the candidates at their four pen phases.
void BM_ShapeLayoutBlock960x80(benchmark::State& state) {
  const FontRequest& request = kRequests[state.range(0)];
  const auto font = resolveFont(request);
  const auto face = font ? FontFace::open(*font, request.pixelSize) : nullptr;
  if (!face) {
    state.SkipWithError("font not found");
    return;
  }
  const FontRamp ramp = buildFontRamp(*face, glyphWidthTableOf(*face), Charset::withSymbols, Blank::space);
  ConversionSettings settings;
  settings.shapeGlyphs = buildShapeGlyphSet(*face, ramp.narrowTable, Charset::withSymbols, Blank::space);
  PixelGrid grid;
  grid.width = 960;
  grid.height = 80 * ramp.narrowTable.lineHeight;
  grid.pixels.resize(static_cast<size_t>(grid.width) * static_cast<size_t>(grid.height));
  for (int32_t y = 0; y < grid.height; ++y) {
    for (int32_t x = 0; x < grid.width; ++x) {
      // Smooth shading with edges: a photo's mix of flat parts and outlines.
      const double shade = 128 + 100 * std::sin(x * 0.013) * std::cos(y * 0.021) + ((x / 40 + y / 30) % 3 == 0 ? 60 : 0);
      const auto v = static_cast<uint32_t>(std::clamp(shade, 0.0, 255.0));
      grid.pixels[static_cast<size_t>(y) * static_cast<size_t>(grid.width) + static_cast<size_t>(x)] = v * 0x010101u;
    }
  }
  ConversionRun run(1);
  std::string text;
  for (auto _ : state) {
    settings.shapeGlyphs = buildShapeGlyphSet(*face, ramp.narrowTable, Charset::withSymbols, Blank::space);
    run.convert(grid, ramp.narrowTable, settings, text);
    benchmark::DoNotOptimize(text.data());
  }
  state.SetLabel(request.family);
}
// Process CPU time: the worker thread does the work, and on a busy machine the
// wall time says little.
BENCHMARK(BM_ShapeLayoutBlock960x80)->DenseRange(0, 2)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace textoril

BENCHMARK_MAIN();
