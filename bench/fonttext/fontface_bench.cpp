// What measuring a font costs a conversion: finding it through fontconfig,
// and opening it with FreeType, which measures all 256 codes, for the fonts
// of the presets and a plain outline font.
#include <benchmark/benchmark.h>

#include <string>

#include "engine/glyph_width_table.h"
#include "fonttext/font_face.h"
#include "fonttext/font_ramp.h"
#include "fonttext/measuring_face.h"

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

}  // namespace
}  // namespace textoril

BENCHMARK_MAIN();
