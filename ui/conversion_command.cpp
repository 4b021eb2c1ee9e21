#include "ui/conversion_command.h"

#include "ui/ui_text.h"

#include <QEventLoop>
#include <QFileInfo>
#include <QProgressBar>
#include <QTimer>

#include <atomic>
#include <functional>
#include <new>
#include <optional>
#include <string>
#include <thread>

#include "engine/image_preparation.h"
#include "engine/source_row_gate.h"
#include "ui/background_step.h"
#include "fonttext/charset_coverage.h"
#include "fonttext/conversion_recipe.h"
#include "ui/dialogs.h"
#include "ui/main_window.h"
#include "ui/program_state.h"
#include "ui/progress_window.h"
#include "ui/preview_editor.h"
#include "ui/preview_glyphs.h"

namespace textoril {

namespace {

constexpr int kPollMilliseconds = 100;

const TranslatedText kLargeResultTitle{QT_TRANSLATE_NOOP("UiText", "Wichtig")};
const TranslatedText kLargeResultText{QT_TRANSLATE_NOOP(
    "UiText",
    "Das Resultat wird sehr groß sein. Die Berechnung kann unter Umständen sehr lange dauern.\r\n"
    "Trotzdem fortfahren?")};
const TranslatedText kMissingCharactersTitle{QT_TRANSLATE_NOOP("UiText", "Hinweis")};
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

// A font that lacks most of the charset's characters gives boxes or nothing:
// said once for each font and charset, before the first text made with them.
void showMissingCharacters(MainWindow& window, Charset charset) {
  ProgramState& state = window.state();
  if (!state.measuringFace) return;
  const std::string said = state.measuringFace->file + '\n' + std::to_string(static_cast<int>(charset));
  if (said == state.missingCharactersSaidFor) return;
  const std::string notice = missingCharactersNotice(*state.measuringFace, charset);
  if (notice.empty()) return;
  state.missingCharactersSaidFor = said;
  window.dialogs().showNotice(&window, kMissingCharactersTitle, QString::fromStdString(notice));
}

void showOutOfMemory(MainWindow& window) { window.dialogs().showError(&window, kOutOfMemoryTitle, kOutOfMemoryText); }

// Runs `work` on a thread of its own while the window waits for it (the
// test hook first). False when the user cancelled meanwhile; the step has
// ended either way.
bool runOffTheEventLoop(MainWindow& window, const std::function<void()>& work,
                        const std::function<int()>& percent = {}) {
  std::atomic<bool> done{false};
  const std::function<void()>& before = window.state().beforeBackgroundStep;
  std::jthread thread([&] {
    if (before) before();
    work();
    done.store(true, std::memory_order_release);
  });
  BackgroundStep step;
  step.ended = [&done] { return done.load(std::memory_order_acquire); };
  step.percent = percent;
  const StepEnd end = waitForBackgroundStep(window, step);
  thread.join();
  return end == StepEnd::ended;
}

// The picture is all there: the stream never waits for a row.
class WholePictureGate final : public SourceRowGate {
 public:
  bool waitForRows(int32_t) override { return true; }
};

// The shape lines laid out straight from the picture's rows, as the batch
// tool lays them out, on a thread of their own: no prepared copy and no
// grid are held, only the lines in flight and the text. Ok with `text`
// complete; cancelled also when the cancel came after the last poll.
Status streamShapeLines(MainWindow& window, const ConversionPlan& plan, std::string& text) {
  ProgramState& state = window.state();
  ConversionPipeline& pipeline = *state.pipeline;
  pipeline.releaseCopies();
  std::atomic<int> percent{0};
  std::atomic<bool> cancel{false};
  Status outcome = Status::Cancelled();
  const auto cancelConnection = QObject::connect(&window, &MainWindow::controlEventRaised, &window,
                                                 [&cancel](int controlNumber) {
                                                   if (controlNumber == static_cast<int>(ControlId::CancelButton)) {
                                                     cancel.store(true);
                                                   }
                                                 });
  const bool notCancelled = runOffTheEventLoop(
      window,
      [&] {
        WholePictureGate gate;
        outcome = pipeline.streamShapes(state.sourceImage.view(), plan, gate, text,
                                        [&](int32_t done) {
                                          percent.store(done);
                                          return !cancel.load();
                                        },
                                        std::chrono::milliseconds(kPollMilliseconds));
      },
      [&percent] { return percent.load(); });
  QObject::disconnect(cancelConnection);
  if (outcome.ok() && !notCancelled) return Status::Cancelled();
  return outcome;
}

// Puts the finished text into the preview, drawn at `table`'s advances; false
// when its memory cannot be had. The preview's copy and its line index are
// made off the event loop, before the earlier preview is let go, so that the
// earlier one stays when the copy fails.
bool showResult(MainWindow& window, const std::string& text, const GlyphWidthTable& table) {
  std::optional<PreviewEditor::IndexedText> indexed;
  runOffTheEventLoop(window, [&] {
    try {
      indexed = PreviewEditor::indexText(text, table.advanceWidth);
    } catch (const std::bad_alloc&) {
    }
  });
  if (!indexed) return false;
  window.setPreviewText(std::string());
  window.setPreviewTable(table);
  window.setPreviewText(std::move(*indexed));
  return true;
}

// The completed run's text becomes the result: shown, copied and saved.
void takeResult(MainWindow& window, const ConversionControls& controls, const GlyphWidthTable& table,
                std::string text) {
  ProgramState& state = window.state();
  if (!showResult(window, text, table)) return showOutOfMemory(window);
  state.resultText = std::move(text);
  state.glyphWidthTable = table;
  state.gridIsResults = !state.pipeline->grid().pixels.empty();
  state.resultControls = controls;
  state.resultFace = state.measuringFace;
  state.resultPictureName = QFileInfo(state.picturePath).fileName();
  state.resultPictureNumber = state.pictureNumber;
  state.conversionCompleted = true;
  window.updateEnabledState();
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
  // The result shown so far (its text and table) stays until this run has
  // completed: a declined question, a cancel or a failure leave it to the
  // preview, the copy and the save alike.
  if (state.sourceImage.empty()) return;  // no picture loaded
  showMissingCharacters(window, controls.charsetChoice);

  // The plan (with shape glyphs its layout's tables) and the resize run off
  // the event loop; neither is stopped half way, so a cancel meanwhile ends
  // the command once they are done. The window keeps no grid after the run:
  // shape lines stream as the batch tool's do, and a coloured save converts
  // the picture anew.
  ConversionPlan plan;
  Status prepared;
  if (!runOffTheEventLoop(window, [&] {
        try {
          plan = pipeline.plan(recipe, PictureSize{picture.width, picture.height}, false);
          // A picture converted at its own size is not copied: its grid is made from it below.
          prepared = plan.streamsShapes || !plan.prepared.resized ? Status::Ok() : pipeline.prepare(picture, plan);
        } catch (const std::bad_alloc&) {  // the plan's shape layout
          prepared = Status::OutOfMemory();
        }
      })) {
    return;
  }
  if (prepared.is(Status::Code::invalidArgument)) return;  // no picture loaded
  if (!prepared.ok()) return showOutOfMemory(window);

  // The question weighs the text's characters, not a shape layout's block pixels.
  if (needsConfirmation(plan.cells.width, plan.cells.height) &&
      !window.dialogs().askYesNo(&window, kLargeResultTitle, kLargeResultText)) {
    return;
  }
  state.gridIsResults = false;
  std::string text;
  if (plan.streamsShapes) {
    const Status streamed = streamShapeLines(window, plan, text);
    if (streamed.ok()) {
      takeResult(window, controls, recipe.table, std::move(text));
    } else if (streamed.is(Status::Code::outOfMemory)) {
      showOutOfMemory(window);
    }
    window.progressWindow().progressBar()->setValue(100);
    return;
  }
  // The prepared copy goes as the grid is made: a run holds one copy only.
  Status captured;
  if (!runOffTheEventLoop(window, [&] {
        captured = plan.prepared.resized ? pipeline.captureGrid(true) : pipeline.prepareGrid(picture, plan);
      })) {
    return;
  }
  if (!captured.ok()) return showOutOfMemory(window);

  QEventLoop loop;
  // A worker that ends wakes the poll at once instead of at the next tick.
  pipeline.start([&loop] { QMetaObject::invokeMethod(&loop, "quit", Qt::QueuedConnection); });
  pollUntilEnded(window, pipeline, loop);

  // The bands' texts are joined off the event loop too; their memory goes
  // back at once, the window holds the result and the preview's copy only.
  Status outcome;
  runOffTheEventLoop(window, [&] {
    outcome = pipeline.collect(text);
    pipeline.releaseTexts();
  });
  if (outcome.ok()) {
    takeResult(window, controls, recipe.table, std::move(text));
  } else if (outcome.is(Status::Code::outOfMemory)) {
    showOutOfMemory(window);
  }
  window.progressWindow().progressBar()->setValue(100);
}

}  // namespace textoril
