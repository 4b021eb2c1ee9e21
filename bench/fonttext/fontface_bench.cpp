// What measuring a font costs a conversion: finding it through fontconfig,
// and opening it with FreeType, which measures all 256 codes, for the fonts
// of the presets and a plain outline font.
#include <benchmark/benchmark.h>

#include <string>

#include "fonttext/font_face.h"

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

}  // namespace
}  // namespace textoril

BENCHMARK_MAIN();
