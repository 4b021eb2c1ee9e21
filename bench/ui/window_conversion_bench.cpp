// The wait a person sees: from the press of the create-text button to the
// result shown in the preview, for a 4000 x 3000 photo at position 50 with the
// size question answered Yes. The preview's share is timed on its own.
#include <QApplication>
#include <QScrollBar>
#include <QSlider>
#include <QTest>

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <random>

#include "assets/assets.h"
#include "ui/windows1252_text.h"
#include "tests/ui/test_window.h"
#include "ui/main_window.h"
#include "ui/preview_editor.h"
#include "ui/program_state.h"

using namespace textoril;

namespace {

struct Fixture : TestWindow {
  Fixture() {
    // Photo-like: smooth gradients with grain.
    Picture& picture = state.sourceImage;
    picture.allocate(4000, 3000, 24);
    std::mt19937 random(7);
    std::uniform_int_distribution<int> grain(-12, 12);
    for (int y = 0; y < picture.height(); ++y) {
      uint8_t* row = picture.row(y);
      for (int x = 0; x < picture.width(); ++x) {
        const double shade = 0.5 + 0.5 * std::sin(x / 400.0) * std::cos(y / 300.0);
        for (int c = 0; c < 3; ++c) {
          const int value = static_cast<int>(shade * (200 + 20 * c)) + grain(random);
          row[3 * x + c] = static_cast<uint8_t>(std::clamp(value, 0, 255));
        }
      }
    }
    window->updateEnabledState();
    window->setSliderPosition(window->sizeSlider(), 50);
  }
};

Fixture& fixture() {
  initAssetResources();
  static Fixture instance;
  return instance;
}

void pressCreateText(benchmark::State& benchState) {
  Fixture& f = fixture();
  for (auto _ : benchState) {
    f.dialogs.yesNoAnswers.push_back(true);
    f.click(ControlId::CreateTextButton);
  }
  benchState.counters["chars"] = static_cast<double>(f.state.resultText.size());
}
BENCHMARK(pressCreateText)->Unit(benchmark::kMillisecond)->UseRealTime();

void setPreviewText(benchmark::State& benchState) {
  Fixture& f = fixture();
  if (f.state.resultText.empty()) {
    f.dialogs.yesNoAnswers.push_back(true);
    f.click(ControlId::CreateTextButton);
  }
  for (auto _ : benchState) {
    f.window->setPreviewText(std::string());
    f.window->setPreviewText(f.state.resultText);
  }
  benchState.counters["chars"] = static_cast<double>(f.state.resultText.size());
}
BENCHMARK(setPreviewText)->Unit(benchmark::kMillisecond)->UseRealTime();

// One full repaint of the preview at a new scroll position, wandering over
// the whole result: only the lines and glyphs in view may cost.
void paintPreviewWhileScrolling(benchmark::State& benchState) {
  Fixture& f = fixture();
  if (f.state.resultText.empty()) {
    f.dialogs.yesNoAnswers.push_back(true);
    f.click(ControlId::CreateTextButton);
  }
  PreviewEditor* preview = f.window->previewEditor();
  f.window->setPreviewText(f.state.resultText);
  f.window->show();
  QScrollBar* vertical = preview->verticalScrollBar();
  QScrollBar* horizontal = preview->horizontalScrollBar();
  int step = 0;
  for (auto _ : benchState) {
    ++step;
    vertical->setValue(static_cast<int>(static_cast<int64_t>(vertical->maximum()) * (step * 37 % 100) / 100));
    horizontal->setValue(static_cast<int>(static_cast<int64_t>(horizontal->maximum()) * (step * 53 % 100) / 100));
    preview->viewport()->repaint();
  }
  benchState.counters["lines"] = preview->lineCount();
}
BENCHMARK(paintPreviewWhileScrolling)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
