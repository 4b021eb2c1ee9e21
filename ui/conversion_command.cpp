#include "ui/conversion_command.h"

#include "ui/ui_text.h"

#include <QEventLoop>
#include <QFileInfo>
#include <QProgressBar>
#include <QTimer>

#include <new>
#include <string>

#include "engine/image_preparation.h"
#include "fonttext/conversion_recipe.h"
#include "ui/dialogs.h"
#include "ui/main_window.h"
#include "ui/program_state.h"
#include "ui/progress_window.h"
#include "ui/preview_glyphs.h"

namespace textoril {

namespace {

constexpr int kPollMilliseconds = 100;

const TranslatedText kLargeResultTitle{QT_TRANSLATE_NOOP("UiText", "Wichtig")};
const TranslatedText kLargeResultText{QT_TRANSLATE_NOOP(
    "UiText",
    "Das Resultat wird sehr groß sein. Die Berechnung kann unter Umständen sehr lange dauern.\r\n"
    "Trotzdem fortfahren?")};
const TranslatedText kOutOfMemoryTitle{QT_TRANSLATE_NOOP("UiText", "Fehler")};
const TranslatedText kOutOfMemoryText{QT_TRANSLATE_NOOP("UiText", "Nicht genug Speicher für dieses Resultat!")};

// Shows the progress window over the disabled main window and polls until
// every worker has ended: each round waits for an event (at most one poll
// interval; a worker that ends cuts it short), then the cancel button's press
// has been heard, then asks the workers, then sets the bar. Only the cancel
// button is heard; the main window is disabled and drops its close.
void pollUntilEnded(MainWindow& window, ConversionPipeline& pipeline, QEventLoop& loop) {
  ProgressWindow& progress = window.progressWindow();
  QProgressBar* bar = progress.progressBar();

  const auto cancelConnection = QObject::connect(&window, &MainWindow::controlEventRaised, &loop,
                                                 [&pipeline](int controlNumber) {
                                                   if (controlNumber == static_cast<int>(ControlId::CancelButton)) {
                                                     pipeline.requestCancel();
                                                   }
                                                 });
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
  bool running = true;
  while (running) {
    loop.exec();
    running = pipeline.anyRunning();
    bar->setValue(pipeline.progressPercent());
  }
  tick.stop();
  QObject::disconnect(cancelConnection);

  window.setEnabled(true);
  window.activateWindow();
  progress.hide();
}

void showOutOfMemory(MainWindow& window) { window.dialogs().showError(&window, kOutOfMemoryTitle, kOutOfMemoryText); }

// Puts the finished text into the preview, drawn at `table`'s advances; false
// when its memory cannot be had. The preview's copy is made before the
// earlier preview is let go, so that the earlier one stays when the copy fails.
bool showResult(MainWindow& window, const std::string& text, const GlyphWidthTable& table) {
  try {
    std::string previewText = text;
    window.setPreviewText(std::string());
    window.setPreviewTable(table);
    window.setPreviewText(std::move(previewText));
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

}  // namespace

void runConversion(MainWindow& window) {
  ProgramState& state = window.state();
  ConversionPipeline& pipeline = *state.pipeline;

  state.measuringFace = openWindowFace(state.measuringFont);
  // Nothing can move a control while the command runs: the recipe may be
  // taken before the picture is prepared with its scale.
  const ConversionControls controls = window.conversionControls();
  const ImageView picture = state.sourceImage.view();
  const ConversionRecipe recipe =
      conversionRecipe(state.measuringFace ? &*state.measuringFace : nullptr, controls, picture);
  Status prepared;
  try {
    prepared = pipeline.prepare(picture, pipeline.plan(recipe, PictureSize{picture.width, picture.height}));
  } catch (const std::bad_alloc&) {  // the plan's shape layout
    prepared = Status::OutOfMemory();
  }
  // The result shown so far (its text, table and grid) stays until this run
  // has completed: a declined question, a cancel or a failure leave it to
  // the preview, the copy and the save alike.
  if (prepared.is(Status::Code::invalidArgument)) return;  // no picture loaded
  if (!prepared.ok()) return showOutOfMemory(window);

  // The question weighs the text's characters, not a shape layout's block pixels.
  const PictureSize cells = pipeline.plan().cells;
  if (needsConfirmation(cells.width, cells.height) &&
      !window.dialogs().askYesNo(&window, kLargeResultTitle, kLargeResultText)) {
    return;
  }
  state.gridIsResults = false;
  if (!pipeline.captureGrid().ok()) return showOutOfMemory(window);

  QEventLoop loop;
  // A worker that ends wakes the poll at once instead of at the next tick.
  pipeline.start([&loop] { QMetaObject::invokeMethod(&loop, "quit", Qt::QueuedConnection); });
  pollUntilEnded(window, pipeline, loop);

  std::string text;
  const Status outcome = pipeline.collect(text);
  if (outcome.ok()) {
    if (!showResult(window, text, recipe.table)) {
      showOutOfMemory(window);
      window.progressWindow().progressBar()->setValue(100);
      return;
    }
    state.resultText = std::move(text);
    state.glyphWidthTable = recipe.table;
    state.gridIsResults = true;
    state.resultControls = controls;
    state.resultFace = state.measuringFace;
    state.resultPictureName = QFileInfo(state.picturePath).fileName();
    state.resultPictureNumber = state.pictureNumber;
    state.conversionCompleted = true;
    window.updateEnabledState();
  } else if (outcome.is(Status::Code::outOfMemory)) {
    showOutOfMemory(window);
  }
  window.progressWindow().progressBar()->setValue(100);
}

}  // namespace textoril
