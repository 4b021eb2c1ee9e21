#include "ui/command_handlers.h"

#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QSlider>

#include <atomic>
#include <cmath>
#include <memory>
#include <thread>

#include "engine/conversion_controls.h"
#include "engine/size_arithmetic.h"
#include "fonttext/measuring_font.h"
#include "fonttext/presets.h"
#include "imageio/picture_loader.h"
#include "ui/background_step.h"
#include "ui/clipboard_text.h"
#include "ui/dialogs.h"
#include "ui/main_window.h"
#include "ui/preview_editor.h"
#include "ui/preview_glyphs.h"
#include "ui/program_state.h"
#include "ui/window_settings.h"

namespace textoril {

namespace {

bool usableFileName(const QString& name) {
  if (name.isEmpty()) return false;
  for (QChar c : name) {
    if (c.unicode() < 32 || QStringLiteral("\"*/:<>?\\|").contains(c)) return false;
  }
  return true;
}

// The lists and the check box take the preset at once; its font only
// preselects the font chooser and takes effect once the chooser is confirmed.
void applyPresetToWindow(MainWindow& window, const Preset& preset) {
  ConversionControls controls = window.conversionControls();
  std::string faceName;
  int32_t pointSize = 0;
  applyPreset(preset, controls, faceName, pointSize);
  window.setComboSelection(window.charsetCombo(), static_cast<int>(controls.charsetChoice));
  window.setComboSelection(window.blankCombo(), static_cast<int>(controls.blankChoice));
  window.setTrimChecked(controls.trim);
  window.state().fontChoice = FontChoice{QString::fromStdString(faceName), pointSize};
}

// The size-label rule, shared by the size slider and automatic size.
void showSizeLabel(MainWindow& window) {
  window.sizeValueLabel()->setText(QString::fromStdString(sizeLabelText(window.sizeSlider()->value())));
}

}  // namespace

InitialFileChoice initialFileChoice(const QString& lastPath) {
  InitialFileChoice choice;
  const qsizetype slash = lastPath.lastIndexOf(QLatin1Char('/'));
  QString name = lastPath;
  if (slash >= 0) {
    choice.folder = slash == 0 ? QStringLiteral("/") : lastPath.left(slash);
    name = lastPath.mid(slash + 1);
  }
  if (usableFileName(name)) choice.name = name;
  return choice;
}

void loadPictureCommand(MainWindow& window) {
  ProgramState& state = window.state();
  const InitialFileChoice start = initialFileChoice(state.lastPicturePath);
  state.lastPicturePath =
      window.dialogs().openFileName(&window, kPictureDialogTitle, kPictureFilter, start.folder, start.name,
                                    existingPictures(state.recentPictures));
  if (state.lastPicturePath.isEmpty()) return;
  loadPictureFromPath(window, state.lastPicturePath);
}

namespace {

// One load on the loader thread; shared with it, so that a load the user
// gave up on keeps its picture until it has ended on its own.
struct LoadJob {
  std::string path;
  Picture picture;
  LoadProgress progress;
  Status loaded;                     // written before `done`
  std::atomic<bool> done{false};
};

// The share of rows decoded, once the loader reports any (formats that
// decode top-down); below 0 before and for the rest.
int loadPercent(const LoadJob& job) {
  const int32_t rows = job.progress.rowsReady();
  // From the first report on the picture's sides are fixed (LoadProgress).
  if (rows <= 0 || !job.progress.streamed()) return -1;
  const int32_t height = job.picture.height();
  return height > 0 ? static_cast<int>(int64_t{rows} * 100 / height) : -1;
}

}  // namespace

void loadPictureFromPath(MainWindow& window, const QString& chosenPath) {
  ProgramState& state = window.state();
  state.lastPicturePath = chosenPath;
  ++state.pictureNumber;  // even a failed load may have replaced the picture
  // The old picture goes first, so a failed or cancelled load leaves none.
  state.sourceImage.release();
  state.picturePath.clear();
  window.updateEnabledState();

  auto job = std::make_shared<LoadJob>();
  // The file system's own bytes, so names with umlauts reach the file.
  const QByteArray path = QFile::encodeName(chosenPath);
  job->path.assign(path.constData(), static_cast<size_t>(path.size()));
  // The decoders serve one load at a time: a load given up on is waited for
  // on the new loader thread, not here.
  state.loaderThread = std::jthread(
      [job, before = state.beforeBackgroundStep, previous = std::move(state.loaderThread)]() mutable {
        if (previous.joinable()) previous.join();
        if (before) before();
        job->loaded = loadPicture(job->path, job->picture, &job->progress);
        job->done.store(true, std::memory_order_release);
      });
  BackgroundStep step;
  step.ended = [&job] { return job->done.load(std::memory_order_acquire); };
  step.percent = [&job] { return loadPercent(*job); };
  step.leftOnCancel = true;
  if (waitForBackgroundStep(window, step) == StepEnd::cancelled) {
    window.updateEnabledState();
    return;
  }
  state.loaderThread.join();
  if (job->loaded.ok()) {
    state.sourceImage = std::move(job->picture);
    state.picturePath = chosenPath;
    state.recentPictures = withRecentPicture(state.recentPictures, QFileInfo(chosenPath).absoluteFilePath());
  } else {
    window.dialogs().showError(&window, kErrorTitle, pictureLoadFailedText(job->loaded.message()));
  }
  window.updateEnabledState();
}

void chooseFontCommand(MainWindow& window) {
  ProgramState& state = window.state();
  QFont preselected(state.fontChoice.faceName);
  preselected.setPointSize(std::max(state.fontChoice.pointSize, 1));
  const std::optional<QFont> chosen = window.dialogs().chooseFont(&window, preselected);
  if (!chosen) return;

  state.fontChoice.faceName = chosen->family();
  // Whole points, the fraction cut off: 10.5 becomes 10.
  state.fontChoice.pointSize = static_cast<int>(std::trunc(chosen->pointSizeF()));
  const FontStyle style{chosen->bold(), chosen->italic(), chosen->underline(), chosen->strikeOut()};
  // A family the font files do not hold (or not from the chosen foundry)
  // would be measured and shown as fontconfig's stand-in: that counts as a
  // font that cannot be made.
  const bool loaded =
      loadMeasuringFont(state.measuringFont, state.fontChoice.faceName, state.fontChoice.pointSize, style) &&
      fontCanBeHad(openWindowFace(state.measuringFont));
  if (!loaded) {
    state.measuringFont.reset();
    state.fontChoice = FontChoice{QString::fromLatin1(kDefaultFaceName), kDefaultPointSize};
    loadMeasuringFont(state.measuringFont, state.fontChoice.faceName, state.fontChoice.pointSize, FontStyle{});
    window.dialogs().showError(&window, kErrorTitle, kFontLoadFailed);
  }
  window.applyMeasuringFontToPreview();
}

void copyResultCommand(MainWindow& window) {
  QClipboard* clipboard = QGuiApplication::clipboard();
  if (clipboard == nullptr) return;
  putTextOnClipboard(*clipboard, window.state().resultText, window.previewEditor()->clipboardStyle(),
                     window.state().glyphWidthTable.palette.get());
}

void schuelerVZPresetCommand(MainWindow& window) {
  applyPresetToWindow(window, kSchuelerVZPreset);
}

void bestResultPresetCommand(MainWindow& window) {
  applyPresetToWindow(window, kBestResultPreset);
}

void sizeLabelCommand(MainWindow& window) { showSizeLabel(window); }

void autoSizeCommand(MainWindow& window) {
  const Picture& picture = window.state().sourceImage;
  if (picture.empty()) return;  // the button is disabled without a picture
  window.setSliderPosition(window.sizeSlider(), autoSizePosition(picture.width()));
  showSizeLabel(window);
}

void brightnessLabelCommand(MainWindow& window) {
  window.brightnessValueLabel()->setText(
      QString::fromStdString(brightnessLabelText(window.brightnessSlider()->value())));
}

void brightnessResetCommand(MainWindow& window) {
  window.setSliderPosition(window.brightnessSlider(), kDefaultBrightnessPosition);
  brightnessLabelCommand(window);
}

}  // namespace textoril
