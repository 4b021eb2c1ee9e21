#include "ui/command_handlers.h"

#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QSlider>

#include <cmath>

#include "engine/conversion_controls.h"
#include "engine/size_arithmetic.h"
#include "fonttext/measuring_font.h"
#include "fonttext/presets.h"
#include "imageio/picture_loader.h"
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

void loadPictureFromPath(MainWindow& window, const QString& chosenPath) {
  ProgramState& state = window.state();
  state.lastPicturePath = chosenPath;
  // The file system's own bytes, so names with umlauts reach the file.
  const QByteArray path = QFile::encodeName(state.lastPicturePath);
  ++state.pictureNumber;  // even a failed load may have replaced the picture
  const Status loaded = loadPicture(std::string(path.constData(), static_cast<size_t>(path.size())), state.sourceImage);
  if (loaded) {
    state.picturePath = chosenPath;
    state.recentPictures = withRecentPicture(state.recentPictures, QFileInfo(chosenPath).absoluteFilePath());
  } else {
    state.picturePath.clear();
    window.dialogs().showError(&window, kErrorTitle, pictureLoadFailedText(loaded.message()));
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
