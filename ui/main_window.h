// The main window: every numbered control at its fixed place from the
// top-left (the preview growing with the window), the program state, and the one entry point through which control events reach their
// handlers.
#pragma once

#include <QWidget>

#include <array>
#include <string>

#include "engine/conversion_controls.h"
#include "engine/engine.h"
#include "ui/control_dispatch.h"
#include "ui/control_ids.h"
#include "ui/preview_editor.h"
#include "ui/window_settings.h"

class QAction;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QSlider;

namespace textoril {

class Dialogs;
class IconButton;
class PreviewEditor;
class ProgressWindow;
struct ProgramState;

class MainWindow final : public QWidget {
  Q_OBJECT

 public:
  // Builds every control in numbered order, then the hidden progress window.
  // `state` and `dialogs` must outlive the window.
  MainWindow(ProgramState& state, Dialogs& dialogs, ControlDispatchTable dispatch = standardDispatchTable());
  ~MainWindow() override;

  ProgramState& state() { return state_; }
  Dialogs& dialogs() { return dialogs_; }
  ProgressWindow& progressWindow() { return *progressWindow_; }

  // Any numbered control, the progress window's two included.
  QWidget* control(ControlId id) const { return controls_[controlIndex(id)]; }
  IconButton* iconButton(ControlId id) const;
  QLabel* sizeValueLabel() const { return sizeValueLabel_; }
  QSlider* sizeSlider() const { return sizeSlider_; }
  QLabel* brightnessValueLabel() const { return brightnessValueLabel_; }
  QSlider* brightnessSlider() const { return brightnessSlider_; }
  QComboBox* charsetCombo() const { return charsetCombo_; }
  QComboBox* blankCombo() const { return blankCombo_; }
  QCheckBox* trimCheckBox() const { return trimCheckBox_; }
  QComboBox* toneModeCombo() const { return toneModeCombo_; }
  PreviewEditor* previewEditor() const { return previewEditor_; }
  QGroupBox* previewFrame() const { return previewFrame_; }
  // "Speichern unter…": Ctrl+S in the window and in the preview's context menu.
  QAction* saveAction() const { return saveAction_; }
  // Ctrl+O: the load button's command. Ctrl+Q: closes the window, which ends
  // the program (dropped, as a close is, while a command runs).
  QAction* loadAction() const { return loadAction_; }
  QAction* quitAction() const { return quitAction_; }

  // The size kept from the last run (cut to the screen, never below the
  // laid-out size) and the recent pictures; what to keep for the next run.
  // Whether it was maximised is for the caller's show.
  void applyWindowSettings(const WindowSettings& kept);
  WindowSettings windowSettings() const;

  // Changes made by the program; none of them raises a control event.
  // What the controls hold now, read in this order: size, blank, trim,
  // brightness, character set, tone mode.
  ConversionControls conversionControls() const;

  void setSliderPosition(QSlider* slider, int position);  // clamped to the range
  void setComboSelection(QComboBox* combo, int index);
  // Offers the fixed ramp only with the Windows-1252 charsets (see effectiveToneMode).
  void updateToneModeChoices();
  void setTrimChecked(bool checked);
  void setPreviewText(std::string windows1252Text);
  void setPreviewText(PreviewEditor::IndexedText indexed);
  // Characters outside Windows-1252 are shown as "?".
  void setPreviewText(const QString& text);
  // The preview shows the measuring font (the default font when none is
  // loaded), every glyph at the advance the width table gives it.
  void applyMeasuringFontToPreview();
  // The preview draws the measuring font at the advances of `table` (the one
  // a conversion has just measured and made its text for).
  void setPreviewTable(const GlyphWidthTable& table);

  // The one place that enables and disables controls: create-text and
  // automatic size follow the loaded picture, copy and save follow the
  // result (the first completed conversion, kept through declined and
  // cancelled runs), everything else stays enabled.
  void updateEnabledState();

  bool handlerRunning() const { return handlerRunning_; }
  // Runs `command` as a handler, unless one is running already (then it is
  // dropped and false returned).
  bool runHandler(const ControlHandler& command);

 public slots:
  // A user action on a numbered control. Runs the control's handler unless a
  // handler is already running, so no handler ever starts inside another.
  void controlEvent(textoril::ControlId id);

 signals:
  // Every control event, also one dropped because a handler runs (a running
  // conversion watches the cancel button through this).
  void controlEventRaised(int controlNumber);

 protected:
  void closeEvent(QCloseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void buildControls();
  void connectControlEvents();

  ProgramState& state_;
  Dialogs& dialogs_;
  ControlDispatchTable dispatch_;
  bool handlerRunning_ = false;
  QSize laidOutSize_{500, 615};  // the window size the preview was last fitted to

  std::array<QWidget*, kControlCount> controls_{};
  QLabel* sizeValueLabel_ = nullptr;
  QSlider* sizeSlider_ = nullptr;
  QLabel* brightnessValueLabel_ = nullptr;
  QSlider* brightnessSlider_ = nullptr;
  QComboBox* charsetCombo_ = nullptr;
  QComboBox* blankCombo_ = nullptr;
  QCheckBox* trimCheckBox_ = nullptr;
  QComboBox* toneModeCombo_ = nullptr;
  PreviewEditor* previewEditor_ = nullptr;
  QGroupBox* previewFrame_ = nullptr;
  QAction* saveAction_ = nullptr;
  QAction* loadAction_ = nullptr;
  QAction* quitAction_ = nullptr;
  ProgressWindow* progressWindow_ = nullptr;
};

// The caption: the product name and a short notice.
extern const char* const kMainWindowCaption;

}  // namespace textoril
