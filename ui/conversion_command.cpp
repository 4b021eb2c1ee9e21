#include "ui/conversion_command.h"

#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QSlider>
#include <QTimer>

#include "engine/glyph_width_table.h"
#include "engine/image_preparation.h"
#include "engine/size_arithmetic.h"
#include "ui/dialogs.h"
#include "ui/main_window.h"
#include "ui/program_state.h"
#include "ui/progress_window.h"
#include "fonttext/qt_text_measurer.h"
#include "fonttext/windows1252.h"

namespace textoril {

namespace {

constexpr int kPollMilliseconds = 100;

const QString kLargeResultTitle = QStringLiteral("Wichtig");
const QString kLargeResultText = QStringLiteral(
    "Das Resultat wird sehr groß sein. Die Berechnung kann unter Umständen sehr lange dauern.\r\n"
    "Trotzdem fortfahren?");
const QString kOutOfMemoryTitle = QStringLiteral("Fehler");
const QString kOutOfMemoryText = QStringLiteral("Nicht genug Speicher für dieses Resultat!");

ImageView viewOf(const Picture& picture) {
  return ImageView{picture.data(), picture.width(), picture.height(), picture.stride(), picture.bitsPerPixel()};
}

ConversionSettings readSettings(const MainWindow& window, float scaleFactor) {
  // Read in this order: blank, trim, brightness, character set.
  ConversionSettings settings;
  settings.scaleFactor = scaleFactor;
  settings.blankChoice = window.blankCombo()->currentIndex();
  settings.trim = window.trimCheckBox()->isChecked() ? 1 : 0;
  settings.brightnessFactor = brightnessFactorFromPosition(window.brightnessSlider()->value());
  settings.charsetChoice = window.charsetCombo()->currentIndex();
  return settings;
}

// Shows the progress window over the disabled main window and waits, at most
// one poll interval at a time, until every worker has ended. Only the cancel
// button is heard meanwhile; the main window is disabled and drops its close.
void waitForWorkers(MainWindow& window, ConversionRun& run) {
  ProgressWindow& progress = window.progressWindow();
  QProgressBar* bar = progress.progressBar();

  QEventLoop loop;
  const auto cancelConnection = QObject::connect(&window, &MainWindow::controlEventRaised, &loop,
                                                 [&run](int controlNumber) {
                                                   if (controlNumber == static_cast<int>(ControlId::CancelButton)) {
                                                     run.requestCancel();
                                                   }
                                                 });
  // A worker that ends wakes the wait at once instead of at the next tick.
  run.setWorkerEndedHook([&loop] { QMetaObject::invokeMethod(&loop, "quit", Qt::QueuedConnection); });

  progress.show();
  progress.activateWindow();
  window.setEnabled(false);
  // The progress window is the main window's child: disabling the owner
  // disables it too, and a window may be enabled on its own again.
  progress.setEnabled(true);

  QTimer tick;
  tick.setInterval(kPollMilliseconds);
  QObject::connect(&tick, &QTimer::timeout, &loop, &QEventLoop::quit);
  tick.start();
  for (;;) {
    if (run.anyRunning()) {
      bar->setValue(run.progressPercent());
      loop.exec();
      continue;
    }
    bar->setValue(run.progressPercent());
    break;
  }
  tick.stop();
  run.setWorkerEndedHook(nullptr);
  QObject::disconnect(cancelConnection);

  window.setEnabled(true);
  window.activateWindow();
  progress.hide();
}

}  // namespace

void runConversion(MainWindow& window) {
  ProgramState& state = window.state();

  QtTextMeasurer measurer(state.measuringFont ? &*state.measuringFont : nullptr, &window);
  state.glyphWidthTable = buildGlyphWidthTable(measurer);

  const float scaleFactor = computeScaleFactor(window.sizeSlider()->value());
  const PrepareStatus prepared = prepareWorkImage(viewOf(state.sourceImage), scaleFactor,
                                                  state.glyphWidthTable.cellAspect, state.workImage,
                                                  state.workerCount);
  const ConversionSettings settings = readSettings(window, scaleFactor);
  state.resultText.clear();
  if (prepared == PrepareStatus::invalidSource) return;  // no picture loaded
  if (prepared == PrepareStatus::outOfMemory) {
    window.dialogs().showError(&window, kOutOfMemoryTitle, kOutOfMemoryText);
    return;
  }

  const int32_t width = state.workImage.width();
  const int32_t height = state.workImage.height();
  if (needsConfirmation(width, height) &&
      !window.dialogs().askYesNo(&window, kLargeResultTitle, kLargeResultText)) {
    return;
  }

  if (!capturePixelGrid(state.workImage, state.pixelGrid)) {
    window.dialogs().showError(&window, kOutOfMemoryTitle, kOutOfMemoryText);
    return;
  }

  ConversionRun& run = *state.conversionRun;
  run.start(state.pixelGrid, state.glyphWidthTable, settings);
  waitForWorkers(window, run);

  const RunOutcome outcome = run.collectResult(state.resultText);
  if (outcome == RunOutcome::completed) {
    window.setPreviewText(QString());
    window.setPreviewText(decodeWindows1252(state.resultText));
    state.conversionCompleted = true;
    window.updateEnabledState();
  } else if (outcome == RunOutcome::outOfMemory) {
    window.dialogs().showError(&window, kOutOfMemoryTitle, kOutOfMemoryText);
  }
  window.progressWindow().progressBar()->setValue(100);
}

}  // namespace textoril
