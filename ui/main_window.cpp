#include "ui/main_window.h"

#include "ui/ui_text.h"

#include "engine/size_arithmetic.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QResizeEvent>
#include <QComboBox>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QProgressBar>
#include <QProxyStyle>
#include <QPushButton>
#include <QScreen>
#include <QSignalBlocker>
#include <QSlider>
#include <QStandardItemModel>

#include "assets/assets.h"
#include "engine/size_arithmetic.h"
#include "fonttext/font_repertoire.h"
#include "ui/clipboard_text.h"
#include "ui/frame_placement.h"
#include "ui/icon_button.h"
#include "ui/picture_drop.h"
#include "ui/preview_editor.h"
#include "ui/preview_glyphs.h"
#include "ui/program_state.h"
#include "ui/progress_window.h"
#include "ui/save_command.h"
#include "ui/window_placement.h"
#include "ui/windows1252_text.h"

namespace textoril {

const char* const kMainWindowCaption = QT_TRANSLATE_NOOP("UiText", "Textoril \u2013 aus Bildern wird Text");

namespace {

// The laid-out size: the initial and the smallest client size. Every control
// keeps its place from the top-left; the preview and its frame take the rest.
constexpr QSize kClientSize(500, 615);
constexpr QRect kPreviewFrameGeometry(5, 120, 490, 490);
constexpr QRect kPreviewEditorGeometry(15, 140, 470, 460);
constexpr QSize kIconSize(16, 16);
constexpr QSize kStarIconSize(18, 16);

// The frame is a sibling of the controls seen inside it, not their parent, so all geometries are
// in window coordinates. It has to be created before them: later siblings lie on top, and a frame
// made afterwards would cover them and take their clicks.
QGroupBox* addGroupFrame(QWidget* parent, const QString& caption, QRect geometry) {
  auto* frame = new QGroupBox(caption, parent);
  frame->setGeometry(geometry);
  frame->setFocusPolicy(Qt::NoFocus);
  return frame;
}

// "Vorschau" at 100 %, else with the zoom: "Vorschau (50 %)".
QString previewCaption(int zoomPercent) {
  return zoomPercent == 100 ? UiText::tr("Vorschau") : UiText::tr("Vorschau (%1 %)").arg(zoomPercent);
}

QLabel* addStaticText(QWidget* parent, const QString& text, QRect geometry) {
  auto* label = new QLabel(text, parent);
  label->setGeometry(geometry);
  label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  return label;
}

QSlider* addSlider(QWidget* parent, int minimum, int maximum, int position, QRect geometry) {
  auto* slider = new QSlider(Qt::Horizontal, parent);
  slider->setGeometry(geometry);
  // The range comes before the position, because setValue() clamps to the range in force and a new
  // slider's is 0 to 99.
  slider->setRange(minimum, maximum);
  slider->setValue(position);
  slider->setTickPosition(QSlider::TicksBelow);
  slider->setTickInterval(maximum - minimum);  // a tick at each end only
  slider->setTracking(true);
  return slider;
}

QComboBox* addDropDownList(QWidget* parent, const QStringList& items, int selected, QRect geometry) {
  auto* combo = new QComboBox(parent);
  combo->setGeometry(geometry);
  combo->setEditable(false);
  combo->addItems(items);
  combo->setCurrentIndex(selected);
  return combo;
}

// A check box whose clickable area, and so its extent as assistive
// technology reads it, is the whole control rather than its mark and text.
class WholeBoxCheckStyle final : public QProxyStyle {
 public:
  explicit WholeBoxCheckStyle(QObject* owner) { setParent(owner); }
  QRect subElementRect(SubElement element, const QStyleOption* option, const QWidget* widget) const override {
    if (element == SE_CheckBoxClickRect && option != nullptr) return option->rect;
    return QProxyStyle::subElementRect(element, option, widget);
  }
};

// The control geometry is laid out for the classic 8-point dialog font; the
// desktop's larger default would clip "Helligkeit:" and the check box's text.
QFont dialogFont() {
  QFont font(QStringLiteral("Tahoma"));
  font.setPointSize(8);
  return font;
}

}  // namespace

MainWindow::MainWindow(ProgramState& state, Dialogs& dialogs, ControlDispatchTable dispatch)
    : QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                           Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint),
      state_(state),
      dialogs_(dialogs),
      dispatch_(std::move(dispatch)) {
  setWindowTitle(QCoreApplication::translate("UiText", kMainWindowCaption));
  setMinimumSize(kClientSize);
  resize(kClientSize);
  setAttribute(Qt::WA_AlwaysShowToolTips);
  setFont(dialogFont());
  QPalette windowPalette = palette();
  windowPalette.setColor(QPalette::Window, windowPalette.color(QPalette::Button));
  setPalette(windowPalette);
  setAutoFillBackground(true);

  buildControls();
  connectControlEvents();

  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    move(centredOnScreen(frameGeometry().size(), screen->geometry()));
  }
  progressWindow_ = new ProgressWindow(this);
  controls_[controlIndex(ControlId::ProgressBar)] = progressWindow_->progressBar();
  controls_[controlIndex(ControlId::CancelButton)] = progressWindow_->cancelButton();
  connect(progressWindow_->cancelButton(), &QPushButton::clicked, this,
          [this] { controlEvent(ControlId::CancelButton); });
  new PictureDropTarget(*this);
  installFramePlacement(*this, *progressWindow_);
}

MainWindow::~MainWindow() = default;

void MainWindow::buildControls() {
  auto addIconButton = [this](ControlId id, const char* iconPath, QSize iconSize, const QString& toolTip,
                              QRect geometry) {
    auto* button = new IconButton(buttonIcon(QString::fromLatin1(iconPath)), iconSize, toolTip, this);
    button->setGeometry(geometry);
    controls_[controlIndex(id)] = button;
    return button;
  };

  addGroupFrame(this, UiText::tr("Functions"), {5, 5, 100, 110});
  addIconButton(ControlId::LoadImageButton, ":/icons/open_folder.png", kIconSize,
                UiText::tr("Bild laden..."), {15, 23, 32, 26});
  addIconButton(ControlId::CreateTextButton, ":/icons/arrow.png", kIconSize, UiText::tr("Text erstellen"),
                {15, 53, 32, 26})
      ->setEnabled(false);
  addIconButton(ControlId::ChooseFontButton, ":/icons/letter_a.png", kIconSize,
                UiText::tr("Schriftart wählen..."), {55, 23, 32, 26});
  addIconButton(ControlId::CopyTextButton, ":/icons/pages.png", kIconSize,
                UiText::tr("Text in die Zwischenablage kopieren"), {55, 53, 32, 26})
      ->setEnabled(false);
  addIconButton(ControlId::SchuelerVZPresetButton, ":/icons/star.png", kStarIconSize,
                UiText::tr("Optionen für SchuelerVZ optimieren"), {15, 83, 32, 26});
  addIconButton(ControlId::BestResultPresetButton, ":/icons/level_meter.png", kIconSize,
                UiText::tr("Optionen für bestes Resultat optimieren"), {55, 83, 32, 26});

  addGroupFrame(this, UiText::tr("Optionen"), {130, 5, 365, 110});
  QLabel* sizeCaption = addStaticText(this, UiText::tr("Größe :"), {140, 25, 60, 20});
  const ConversionControls initial;
  sizeValueLabel_ =
      addStaticText(this, QString::fromStdString(sizeLabelText(initial.sizePosition)), {200, 25, 30, 20});
  controls_[controlIndex(ControlId::SizeValueLabel)] = sizeValueLabel_;
  sizeSlider_ = addSlider(this, kMinSizePosition, kMaxSizePosition, initial.sizePosition, {230, 22, 220, 22});
  controls_[controlIndex(ControlId::SizeSlider)] = sizeSlider_;
  sizeSlider_->setAccessibleName(UiText::tr("Größe"));
  addIconButton(ControlId::AutoSizeButton, ":/icons/question_mark.png", kIconSize,
                UiText::tr("Größe automatisch ermitteln"), {460, 20, 22, 20})
      ->setEnabled(false);
  // 60 high: the caption reaches down into the row of the drop-down lists.
  QLabel* brightnessCaption = addStaticText(this, UiText::tr("Helligkeit:"), {140, 45, 50, 60});
  brightnessValueLabel_ = addStaticText(
      this, QString::fromStdString(brightnessLabelText(initial.brightnessPosition)), {200, 45, 30, 20});
  controls_[controlIndex(ControlId::BrightnessValueLabel)] = brightnessValueLabel_;
  brightnessSlider_ = addSlider(this, kMinBrightnessPosition, kMaxBrightnessPosition, initial.brightnessPosition,
                               {230, 42, 220, 22});
  controls_[controlIndex(ControlId::BrightnessSlider)] = brightnessSlider_;
  brightnessSlider_->setAccessibleName(UiText::tr("Helligkeit"));
  // Caption and value label each name their slider for a screen reader
  // ("Größe : 25%", labelled-by), not just "slider 50".
  for (auto [label, slider] : {std::pair{sizeCaption, sizeSlider_}, std::pair{sizeValueLabel_, sizeSlider_},
                               std::pair{brightnessCaption, brightnessSlider_},
                               std::pair{brightnessValueLabel_, brightnessSlider_}}) {
    label->setBuddy(slider);
  }
  addIconButton(ControlId::BrightnessResetButton, ":/icons/question_mark.png", kIconSize,
                UiText::tr("Helligkeit auf Original zurücksetzen"), {460, 40, 22, 20});
  charsetCombo_ = addDropDownList(
      this,
      {UiText::tr("Nur Buchstaben und Zahlen"), UiText::tr("Auch Sonderzeichen"),
       UiText::tr("Alle Zeichen der Schrift")},
      static_cast<int>(initial.charsetChoice), {140, 65, 150, 20});
  // The third item names what it adds: the font's own characters, as UTF-8.
  const int fontRepertoireItem = static_cast<int>(Charset::fontRepertoire);
  charsetCombo_->setItemData(fontRepertoireItem,
                             UiText::tr("Alle Zeichen, die die Schrift selbst zeichnet (Blöcke, Schattierungen, "
                                        "Rahmen, Braille, Buchstaben vieler Schriften); der Text ist UTF-8"),
                             Qt::ToolTipRole);
  charsetCombo_->setItemData(fontRepertoireItem, charsetCombo_->itemText(fontRepertoireItem), Qt::AccessibleTextRole);
  charsetCombo_->setItemData(fontRepertoireItem, charsetCombo_->itemData(fontRepertoireItem, Qt::ToolTipRole),
                             Qt::AccessibleDescriptionRole);
  controls_[controlIndex(ControlId::CharsetCombo)] = charsetCombo_;
  // On Linux a list is read as its item; the description says what it sets.
  charsetCombo_->setAccessibleName(UiText::tr("Zeichensatz"));
  charsetCombo_->setAccessibleDescription(charsetCombo_->accessibleName());
  blankCombo_ = addDropDownList(this,
                                {UiText::tr("Normales Leerzeichen"), UiText::tr("Geschütztes Leerzeichen"),
                                 UiText::tr("Unterstrich")},
                                static_cast<int>(initial.blankChoice), {310, 65, 165, 20});
  controls_[controlIndex(ControlId::BlankCombo)] = blankCombo_;
  blankCombo_->setAccessibleName(UiText::tr("Leerzeichen"));
  blankCombo_->setAccessibleDescription(blankCombo_->accessibleName());
  trimCheckBox_ = new QCheckBox(UiText::tr("Leeres Zeilenende abschneiden"), this);
  // The whole box at its place is the control, for clicks and for assistive
  // technology (Qt's style would take only the mark and text's bounds).
  trimCheckBox_->setStyle(new WholeBoxCheckStyle(trimCheckBox_));
  trimCheckBox_->setGeometry(140, 90, 170, 18);
  trimCheckBox_->setChecked(initial.trim);
  controls_[controlIndex(ControlId::TrimCheckBox)] = trimCheckBox_;
  // Right of the trim box, under the blank list; in the order of ToneMode.
  toneModeCombo_ = addDropDownList(
      this,
      {UiText::tr("Feste Zeichenfolge"), UiText::tr("Nach Tinte der Schrift"),
       UiText::tr("Formen nachzeichnen")},
      static_cast<int>(initial.toneMode), {310, 88, 165, 20});
  toneModeCombo_->setToolTip(UiText::tr("Wie die Helligkeitsstufen auf Zeichen verteilt werden"));
  toneModeCombo_->setAccessibleName(UiText::tr("Helligkeitsstufen"));
  toneModeCombo_->setAccessibleDescription(toneModeCombo_->toolTip());
  controls_[controlIndex(ControlId::ToneModeCombo)] = toneModeCombo_;

  previewFrame_ = addGroupFrame(this, previewCaption(100), kPreviewFrameGeometry);
  previewEditor_ = new PreviewEditor(this);
  previewEditor_->setGeometry(kPreviewEditorGeometry);
  previewEditor_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  previewEditor_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  previewEditor_->setFrameShadow(QFrame::Sunken);
  QPalette previewPalette = previewEditor_->palette();
  // The selection stays visible while another control has the focus.
  previewPalette.setColor(QPalette::Inactive, QPalette::Highlight,
                          previewPalette.color(QPalette::Active, QPalette::Highlight));
  previewPalette.setColor(QPalette::Inactive, QPalette::HighlightedText,
                          previewPalette.color(QPalette::Active, QPalette::HighlightedText));
  previewEditor_->setPalette(previewPalette);
  controls_[controlIndex(ControlId::PreviewEditor)] = previewEditor_;
  connect(previewEditor_, &PreviewEditor::zoomChanged, this,
          [this](int percent) { previewFrame_->setTitle(previewCaption(percent)); });

  saveAction_ = new QAction(UiText::tr("Speichern unter\u2026"), this);
  saveAction_->setShortcut(QKeySequence::Save);
  saveAction_->setShortcutContext(Qt::WindowShortcut);
  saveAction_->setEnabled(false);
  addAction(saveAction_);
  previewEditor_->addContextAction(saveAction_);
  connect(saveAction_, &QAction::triggered, this, [this] { runHandler(saveResultCommand); });
  // As a click: through the control's event, so nothing starts inside a
  // running command and a disabled window takes no shortcut.
  loadAction_ = new QAction(UiText::tr("Bild laden\u2026"), this);
  loadAction_->setShortcut(QKeySequence::Open);
  loadAction_->setShortcutContext(Qt::WindowShortcut);
  addAction(loadAction_);
  connect(loadAction_, &QAction::triggered, this, [this] { controlEvent(ControlId::LoadImageButton); });
  quitAction_ = new QAction(UiText::tr("Beenden"), this);
  quitAction_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));  // every desktop's, whatever the theme says
  quitAction_->setShortcutContext(Qt::WindowShortcut);
  addAction(quitAction_);
  connect(quitAction_, &QAction::triggered, this, [this] { close(); });
  applyMeasuringFontToPreview();
}

void MainWindow::connectControlEvents() {
  for (ControlId id : {ControlId::LoadImageButton, ControlId::CreateTextButton, ControlId::ChooseFontButton,
                       ControlId::CopyTextButton, ControlId::SchuelerVZPresetButton, ControlId::BestResultPresetButton,
                       ControlId::AutoSizeButton, ControlId::BrightnessResetButton}) {
    connect(iconButton(id), &QPushButton::clicked, this, [this, id] { controlEvent(id); });
  }
  // Program changes go through setSliderPosition under a signal blocker, so
  // every valueChanged that arrives here is the user's: each dragged position,
  // a click in the channel, keys and the wheel; the release raises one more.
  for (auto [slider, id] : {std::pair{sizeSlider_, ControlId::SizeSlider},
                            std::pair{brightnessSlider_, ControlId::BrightnessSlider}}) {
    connect(slider, &QSlider::valueChanged, this, [this, id = id] { controlEvent(id); });
    connect(slider, &QSlider::sliderReleased, this, [this, id = id] { controlEvent(id); });
  }
  connect(charsetCombo_, &QComboBox::activated, this, [this] { controlEvent(ControlId::CharsetCombo); });
  // However the list changes (keys, mouse, presets), the tone list follows.
  connect(charsetCombo_, &QComboBox::currentIndexChanged, this, [this] { updateToneModeChoices(); });
  connect(blankCombo_, &QComboBox::activated, this, [this] { controlEvent(ControlId::BlankCombo); });
  connect(trimCheckBox_, &QCheckBox::clicked, this, [this] { controlEvent(ControlId::TrimCheckBox); });
  connect(toneModeCombo_, &QComboBox::activated, this, [this] { controlEvent(ControlId::ToneModeCombo); });
  connect(previewEditor_, &PreviewEditor::cursorPositionChanged, this,
          [this] { controlEvent(ControlId::PreviewEditor); });
}

// Gives null for an id whose control is of another type, such as a slider. The callers here use
// the result unchecked, so they may ask only for ids entered by addIconButton().
IconButton* MainWindow::iconButton(ControlId id) const {
  return qobject_cast<IconButton*>(controls_[controlIndex(id)]);
}

// Takes a snapshot of the settings as they stand now; later changes don't reach it. Each list
// needs a selected entry: index 2 of the blank list becomes the Blank of value 2, but an empty
// selection would be cast from -1.
ConversionControls MainWindow::conversionControls() const {
  ConversionControls controls;
  controls.sizePosition = sizeSlider_->value();
  controls.blankChoice = static_cast<Blank>(blankCombo_->currentIndex());
  controls.trim = trimCheckBox_->isChecked();
  controls.brightnessPosition = brightnessSlider_->value();
  controls.charsetChoice = static_cast<Charset>(charsetCombo_->currentIndex());
  controls.toneMode = static_cast<ToneMode>(toneModeCombo_->currentIndex());
  return controls;
}

// The slider still moves and repaints with its signals blocked, and a position out of range is
// clamped. The value label beside it isn't touched, so it has to be set separately.
void MainWindow::setSliderPosition(QSlider* slider, int position) {
  const QSignalBlocker blocker(slider);
  slider->setValue(position);
}

void MainWindow::setComboSelection(QComboBox* combo, int index) {
  {
    const QSignalBlocker blocker(combo);
    combo->setCurrentIndex(index);
  }
  if (combo == charsetCombo_ || combo == toneModeCombo_) updateToneModeChoices();
}

void MainWindow::updateToneModeChoices() {
  // The font's repertoire has no fixed order of characters: the fixed ramp
  // is not offered with it, and a choice of it becomes the font's ink.
  const auto* model = qobject_cast<QStandardItemModel*>(toneModeCombo_->model());
  QStandardItem* fixedItem = model != nullptr ? model->item(static_cast<int>(ToneMode::fixedRamp)) : nullptr;
  if (fixedItem == nullptr) return;
  const bool offered = static_cast<Charset>(charsetCombo_->currentIndex()) != Charset::fontRepertoire;
  fixedItem->setEnabled(offered);
  fixedItem->setToolTip(offered ? QString()
                                : UiText::tr("Mit „Alle Zeichen der Schrift“ gibt es keine feste Zeichenfolge"));
  if (!offered && toneModeCombo_->currentIndex() == static_cast<int>(ToneMode::fixedRamp)) {
    const QSignalBlocker blocker(toneModeCombo_);
    toneModeCombo_->setCurrentIndex(static_cast<int>(ToneMode::fontInk));
  }
}

void MainWindow::setTrimChecked(bool checked) {
  const QSignalBlocker blocker(trimCheckBox_);
  trimCheckBox_->setChecked(checked);
}

// Blocking keeps a cursor move caused by the new text from arriving as a PreviewEditor control
// event.
void MainWindow::setPreviewText(std::string windows1252Text) {
  const QSignalBlocker blocker(previewEditor_);
  previewEditor_->setText(std::move(windows1252Text));
}

void MainWindow::setPreviewText(PreviewEditor::IndexedText indexed) {
  const QSignalBlocker blocker(previewEditor_);
  previewEditor_->setIndexedText(std::move(indexed));
}

void MainWindow::setPreviewText(const QString& text) {
  setPreviewText(encodeWindows1252(text));
}

void MainWindow::applyMeasuringFontToPreview() {
  previewEditor_->setFont(state_.measuringFont ? *state_.measuringFont : QFont());
  state_.measuringFace = openWindowFace(state_.measuringFont);
  GlyphWidthTable table = state_.measuringFace ? state_.measuringFace->table : GlyphWidthTable{};
  // A text of the font's repertoire keeps its characters, now in this face.
  if (state_.glyphWidthTable.palette && state_.measuringFace && state_.measuringFace->face) {
    table = paletteTableIn(*state_.measuringFace->face, state_.glyphWidthTable.palette);
  }
  setPreviewTable(table);
}

// The table is passed apart from the face, so widths other than the face's own can be shown.
// Glyphs and clipboard style are set together to keep the preview and copied text on the same
// table.
void MainWindow::setPreviewTable(const GlyphWidthTable& table) {
  previewEditor_->setGlyphs(previewGlyphsOf(state_.measuringFace, table));
  previewEditor_->setClipboardStyle(htmlStyleOf(previewEditor_->font(), state_.measuringFace, table.lineHeight));
}

void MainWindow::updateEnabledState() {
  const bool pictureLoaded = !state_.sourceImage.empty();
  iconButton(ControlId::CreateTextButton)->setEnabled(pictureLoaded);
  iconButton(ControlId::AutoSizeButton)->setEnabled(pictureLoaded);
  // What the preview shows is what copy and save act on: both follow the result.
  iconButton(ControlId::CopyTextButton)->setEnabled(state_.conversionCompleted);
  saveAction_->setEnabled(state_.conversionCompleted);
}

// The signal goes out before the handler is looked up, so its receivers also hear of events that
// have no handler or that runHandler() turns down.
void MainWindow::controlEvent(ControlId id) {
  emit controlEventRaised(static_cast<int>(id));
  const ControlHandler& handler = dispatch_[controlIndex(id)];
  if (handler) runHandler(handler);
}

// A handler that opens a dialog or processes events lets further user actions in before it
// returns. Those are dropped, not queued, and false tells the caller so; otherwise two handlers
// could change the same state in turns.
bool MainWindow::runHandler(const ControlHandler& command) {
  if (handlerRunning_) return false;
  handlerRunning_ = true;
  command(*this);
  handlerRunning_ = false;
  return true;
}

void MainWindow::applyWindowSettings(const WindowSettings& kept) {
  state_.recentPictures = kept.recentPictures;
  if (kept.size.isEmpty()) return;
  QSize size = kept.size;
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    size = size.boundedTo(screen->availableGeometry().size());
  }
  resize(size.expandedTo(kClientSize));
}

WindowSettings MainWindow::windowSettings() const {
  WindowSettings kept;
  kept.maximised = isMaximized();
  kept.size = kept.maximised || isFullScreen() ? normalGeometry().size() : size();
  kept.recentPictures = state_.recentPictures;
  return kept;
}

void MainWindow::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // Only a change of the window's own size moves the preview (a pending
  // first event of the same size leaves it as it was put).
  if (size() == laidOutSize_) return;
  laidOutSize_ = size();
  // What the window has grown by beyond its laid-out size goes to the preview.
  const QSize gained = (size() - kClientSize).expandedTo(QSize(0, 0));
  previewFrame_->setGeometry(QRect(kPreviewFrameGeometry.topLeft(), kPreviewFrameGeometry.size() + gained));
  previewEditor_->setGeometry(QRect(kPreviewEditorGeometry.topLeft(), kPreviewEditorGeometry.size() + gained));
}

void MainWindow::closeEvent(QCloseEvent* event) {
  // A handler (a dialog, a running conversion) still uses the state: the
  // close request is dropped until it has returned.
  if (handlerRunning_) {
    event->ignore();
    return;
  }
  // Closing only hides the window. The object lives in main() until the event loop has ended, so
  // its controls stay valid until then.
  progressWindow_->hide();
  event->accept();
}

}  // namespace textoril
