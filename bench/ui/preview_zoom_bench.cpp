// Redrawing the preview of a 1000 x 400-character result, in the window's
// font (Tahoma 8) at the window's preview size, at zooms from the whole text
// fitting up to 400 %: each frame wanders to a new scroll position, so only
// what a frame draws is timed. The first frame after a zoom change, which
// far out draws the whole text once, is timed on its own.
#include <QApplication>
#include <QImage>
#include <QScrollBar>

#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <string>

#include "fonttext/measuring_face.h"
#include "ui/preview_editor.h"
#include "ui/preview_glyphs.h"

using namespace textoril;

namespace {

constexpr int kColumns = 1000;
constexpr int kRows = 400;

struct Fixture {
  std::optional<MeasuringFace> face;
  std::unique_ptr<PreviewEditor> editor;
  QImage frame;

  // One frame of the viewport, painted as on screen.
  void paint() { editor->viewport()->render(&frame); }

  Fixture() {
    face = openMeasuringFaceAtPixels("Tahoma", 11, false, false);
    // The symbols ramp's characters, mixed as a photo mixes its tones.
    const std::string ramp = "#MHX$%+/=;:-,. ";
    std::mt19937 random(11);
    std::string text;
    for (int r = 0; r < kRows; ++r) {
      for (int c = 0; c < kColumns; ++c) text.push_back(ramp[random() % ramp.size()]);
      text += "\r\n";
    }
    editor = std::make_unique<PreviewEditor>();
    if (face) editor->setGlyphs(previewGlyphsOf(face, face->table));
    editor->setText(std::move(text));
    editor->resize(470, 460);
    editor->show();
    frame = QImage(editor->viewport()->size(), QImage::Format_ARGB32_Premultiplied);
  }
};

Fixture& fixture() {
  static Fixture instance;
  return instance;
}

// Zoom in percent; 0 stands for the zoom at which the whole text fits.
double zoomOf(PreviewEditor& editor, int64_t percent) {
  return percent == 0 ? editor.smallestZoom() : static_cast<double>(percent) / 100.0;
}

void redrawAtZoom(benchmark::State& state) {
  Fixture& f = fixture();
  if (!f.face) return state.SkipWithError("Tahoma not found");
  PreviewEditor& editor = *f.editor;
  editor.setZoom(zoomOf(editor, state.range(0)));
  f.paint();  // the zoom's first frame
  QScrollBar* vertical = editor.verticalScrollBar();
  QScrollBar* horizontal = editor.horizontalScrollBar();
  int step = 0;
  for (auto _ : state) {
    ++step;
    vertical->setValue(static_cast<int>(static_cast<int64_t>(vertical->maximum()) * (step * 37 % 100) / 100));
    horizontal->setValue(static_cast<int>(static_cast<int64_t>(horizontal->maximum()) * (step * 53 % 100) / 100));
    f.paint();
  }
  state.counters["zoom%"] = editor.zoomPercent();
}
BENCHMARK(redrawAtZoom)->Arg(0)->Arg(10)->Arg(17)->Arg(25)->Arg(33)->Arg(50)->Arg(75)->Arg(100)->Arg(200)->Arg(400)
    ->Unit(benchmark::kMillisecond)->UseRealTime();

// The frame right after the zoom changes to the given one (from 100 %).
void firstFrameAfterZoomChange(benchmark::State& state) {
  Fixture& f = fixture();
  if (!f.face) return state.SkipWithError("Tahoma not found");
  PreviewEditor& editor = *f.editor;
  const double zoom = zoomOf(editor, state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    editor.resetZoom();
    f.paint();
    state.ResumeTiming();
    editor.setZoom(zoom);
    f.paint();
  }
  state.counters["zoom%"] = editor.zoomPercent();
}
BENCHMARK(firstFrameAfterZoomChange)->Arg(0)->Arg(10)->Arg(25)->Arg(50)->Arg(200)
    ->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
