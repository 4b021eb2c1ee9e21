// The main window as start-up leaves it, and how control events reach their
// handlers.
#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QSlider>
#include <QStandardItemModel>
#include <QTest>

#include <sched.h>

#include <vector>

#include "assets/assets.h"
#include "fonttext/processor_count.h"
#include "tests/ui/accessible_names.h"
#include "tests/ui/test_window.h"
#include "ui/preview_editor.h"
#include "ui/icon_button.h"
#include "ui/main_window.h"
#include "ui/program_state.h"
#include "ui/progress_window.h"
#include "ui/window_placement.h"

using namespace textoril;

// Checks the main window and its progress window by building them for real and comparing geometry,
// texts, enabled flags, focus and handler calls with literal values. The window tests each build
// their own Window or TestWindow, so no widget state passes from one to the next. Tests of event
// routing pass a dispatch table of recording lambdas; the others run the standard handlers and
// look at the widgets, at the program state and at the dialog requests the test window collects.
// ControlId is declared as a meta-type because data tables carry it as a column type.
Q_DECLARE_METATYPE(textoril::ControlId)

namespace {

// Not shown until a test shows it.
struct Window : TestWindow {
  // The table is taken by value and moved on, so a caller that passes a named table keeps its own
  // copy. Without an argument the standard handlers run.
  explicit Window(ControlDispatchTable table = standardDispatchTable()) : TestWindow(std::move(table), false) {}
};

// Every visible property a person could notice changing.
QStringList windowSnapshot(const MainWindow& w) {
  // The order of the entries is relied on: listsCheckBoxAndPreviewChangeNothingElse overwrites
  // entries 4, 5 and 6 (character set, blank, trim) by index. Anything new belongs after those, or
  // the indexes there must move with it.
  QStringList s;
  s << w.sizeValueLabel()->text() << w.brightnessValueLabel()->text()
    << QString::number(w.sizeSlider()->value()) << QString::number(w.brightnessSlider()->value())
    << QString::number(w.charsetCombo()->currentIndex()) << QString::number(w.blankCombo()->currentIndex())
    << QString::number(w.trimCheckBox()->isChecked()) << w.previewEditor()->toPlainText()
    << w.previewEditor()->font().toString();
  // The enabled flags start at entry 9, so the control numbered i is found at 9 + i when a
  // comparison reports a differing index.
  for (int i = 0; i < static_cast<int>(kControlCount); ++i) {
    s << QString::number(w.control(static_cast<ControlId>(i))->isEnabled());
  }
  return s;
}

}  // namespace

// Qt Test runs the private slots in order of declaration. A slot whose name ends in _data fills
// the table for the slot named without that ending, which then runs once per row.
class MainWindowTest : public QObject {
  Q_OBJECT

 private slots:
  // Runs once before the first test, so the resources are set up before any window is built and
  // asked for its icons.
  void initTestCase() { initAssetResources(); }

  void windowsHaveTheirSizesCaptionsAndFrames() {
    Window w;
    MainWindow& main = *w.window;
    // Laid out at 500 x 615, which is also the least it can be made; it grows and maximises.
    QCOMPARE(main.size(), QSize(500, 615));
    QCOMPARE(main.minimumSize(), QSize(500, 615));
    // A window fixed at its start size would report 500 x 615 as its maximum too; 4000 only stands
    // for "no practical limit".
    QVERIFY(main.maximumSize().width() > 4000 && main.maximumSize().height() > 4000);
    // Only the start of the title is compared, so what follows the name can change without
    // breaking the test.
    QVERIFY(main.windowTitle().startsWith(QStringLiteral("Textoril ")));
    const Qt::WindowFlags flags = main.windowFlags();
    QVERIFY(flags & Qt::WindowCloseButtonHint);
    QVERIFY(flags & Qt::WindowMinimizeButtonHint);
    QVERIFY(flags & Qt::WindowMaximizeButtonHint);
    // With this attribute Qt shows the tooltips even while the window is not the active one.
    QVERIFY(main.testAttribute(Qt::WA_AlwaysShowToolTips));

    ProgressWindow& progress = main.progressWindow();
    QCOMPARE(progress.windowTitle(), QStringLiteral("Fortschritt"));
    QCOMPARE(progress.size(), QSize(300, 60));
    // Equal minimum and maximum sizes are what makes the window impossible to resize.
    QCOMPARE(progress.minimumSize(), progress.maximumSize());
    // The main window is the parent, yet the progress window is a top-level window of its own, so
    // both are checked: a plain child widget would pass the first line and fail the second.
    QCOMPARE(progress.parentWidget(), &main);
    QVERIFY(progress.isWindow());
    QVERIFY(progress.isHidden());
    const Qt::WindowFlags progressFlags = progress.windowFlags();
    QVERIFY(progressFlags & Qt::WindowTitleHint);
    // The mask joins four flags with "or", so the result is zero only when none of them is set.
    // The window has a title but no button to close, minimise or maximise it.
    QVERIFY(!(progressFlags & (Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint | Qt::WindowMinimizeButtonHint |
                               Qt::WindowMaximizeButtonHint)));

    // Placement: on the screen by the centring rule, the progress window over the main window.
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    QCOMPARE(main.frameGeometry().topLeft(), centredOnScreen(main.frameGeometry().size(), screen));
    QCOMPARE(progress.frameGeometry().topLeft(),
             centredOverOwner(progress.frameGeometry().size(), main.frameGeometry()));

    // Frames and the two captions.
    QStringList frames;
    // The search goes down the whole object tree, the progress window included, so the exact
    // comparison below also shows that no further group box exists anywhere.
    for (const QGroupBox* box : main.findChildren<QGroupBox*>()) {
      const QRect g = box->geometry();
      frames << QStringLiteral("%1 %2,%3 %4x%5").arg(box->title()).arg(g.x()).arg(g.y()).arg(g.width()).arg(g.height());
    }
    // Sorting makes the comparison independent of the order in which the boxes were created.
    frames.sort();
    QCOMPARE(frames, QStringList({"Functions 5,5 100x110", "Optionen 130,5 365x110", "Vorschau 5,120 490x490"}));
    // The preview's frame and caption grow with the preview, right and down.
    main.show();
    // The window is shown first because Qt holds back the resize event of a hidden widget until it
    // is shown, and the layout would not have been redone yet. The window gains 300 x 285, so the
    // frame goes from 490 x 490 to 790 x 775 and the editor from 470 x 460 to 770 x 745.
    main.resize(800, 900);
    QCOMPARE(main.previewFrame()->geometry(), QRect(5, 120, 790, 775));
    QCOMPARE(main.previewEditor()->geometry(), QRect(15, 140, 770, 745));
    main.resize(500, 615);
    QStringList captions;
    // The value labels are QLabels as well and turn up in this list, so the two captions are
    // looked for with contains instead of comparing the whole list.
    for (const QLabel* label : main.findChildren<QLabel*>()) {
      const QRect g = label->geometry();
      captions << QStringLiteral("%1 %2,%3 %4x%5").arg(label->text()).arg(g.x()).arg(g.y()).arg(g.width()).arg(g.height());
    }
    QVERIFY(captions.contains(QStringLiteral("Größe : 140,25 60x20")));
    QVERIFY(captions.contains(QStringLiteral("Helligkeit: 140,45 50x60")));
  }

  void numberedControls_data() {
    // Geometry is relative to the parent widget, so rows 16 and 17 give places inside the progress
    // window. The enabled column holds the state without a picture or a result: creating, copying
    // and automatic sizing are off.
    QTest::addColumn<ControlId>("id");
    QTest::addColumn<QRect>("geometry");
    QTest::addColumn<QString>("text");  // tooltip for image buttons
    QTest::addColumn<bool>("enabled");
    QTest::newRow("0 LoadImageButton") << ControlId::LoadImageButton << QRect(15, 23, 32, 26) << "Bild laden..." << true;
    QTest::newRow("1 CreateTextButton") << ControlId::CreateTextButton << QRect(15, 53, 32, 26) << "Text erstellen" << false;
    QTest::newRow("2 ChooseFontButton") << ControlId::ChooseFontButton << QRect(55, 23, 32, 26) << "Schriftart wählen..." << true;
    QTest::newRow("3 CopyTextButton") << ControlId::CopyTextButton << QRect(55, 53, 32, 26)
                                      << "Text in die Zwischenablage kopieren" << false;
    QTest::newRow("4 SchuelerVZPresetButton") << ControlId::SchuelerVZPresetButton << QRect(15, 83, 32, 26)
                                              << "Optionen für SchuelerVZ optimieren" << true;
    QTest::newRow("5 BestResultPresetButton") << ControlId::BestResultPresetButton << QRect(55, 83, 32, 26)
                                              << "Optionen für bestes Resultat optimieren" << true;
    // The label does not repeat the slider's number. The slider starts at 50 and the label reads
    // 25%, while at 100 it reads 100%; squaring the slider's fraction gives both, 0.5 x 0.5 =
    // 0.25.
    QTest::newRow("6 SizeValueLabel") << ControlId::SizeValueLabel << QRect(200, 25, 30, 20) << "25%" << true;
    QTest::newRow("7 SizeSlider") << ControlId::SizeSlider << QRect(230, 22, 220, 22) << "" << true;
    QTest::newRow("8 AutoSizeButton") << ControlId::AutoSizeButton << QRect(460, 20, 22, 20)
                                      << "Größe automatisch ermitteln" << false;
    QTest::newRow("9 BrightnessValueLabel") << ControlId::BrightnessValueLabel << QRect(200, 45, 30, 20) << "100%" << true;
    QTest::newRow("10 BrightnessSlider") << ControlId::BrightnessSlider << QRect(230, 42, 220, 22) << "" << true;
    QTest::newRow("11 BrightnessResetButton") << ControlId::BrightnessResetButton << QRect(460, 40, 22, 20)
                                              << "Helligkeit auf Original zurücksetzen" << true;
    QTest::newRow("12 CharsetCombo") << ControlId::CharsetCombo << QRect(140, 65, 150, 20) << "Auch Sonderzeichen" << true;
    QTest::newRow("13 BlankCombo") << ControlId::BlankCombo << QRect(310, 65, 165, 20) << "Normales Leerzeichen" << true;
    QTest::newRow("14 TrimCheckBox") << ControlId::TrimCheckBox << QRect(140, 90, 170, 18)
                                     << "Leeres Zeilenende abschneiden" << true;
    // The text column stays empty for the sliders, the editor and the progress bar, and
    // numberedControls does not compare it for them.
    QTest::newRow("15 PreviewEditor") << ControlId::PreviewEditor << QRect(15, 140, 470, 460) << "" << true;
    QTest::newRow("16 ProgressBar") << ControlId::ProgressBar << QRect(5, 5, 290, 16) << "" << true;
    QTest::newRow("17 CancelButton") << ControlId::CancelButton << QRect(100, 30, 100, 24) << "Abbrechen" << true;
    QTest::newRow("18 ToneModeCombo") << ControlId::ToneModeCombo << QRect(310, 88, 165, 20) << "Feste Zeichenfolge"
                                      << true;
  }

  void numberedControls() {
    QFETCH(ControlId, id);
    QFETCH(QRect, geometry);
    QFETCH(QString, text);
    QFETCH(bool, enabled);
    Window w;
    QWidget* control = w.window->control(id);
    QVERIFY(control != nullptr);
    QCOMPARE(control->geometry(), geometry);
    // Grown, the window keeps every control where it was from the top-left;
    // only the preview takes the room gained. Shrunk below, it stays at least 500 x 615.
    const bool inMainWindow = control->window() == w.window.get();
    w.window->show();
    // The first size gains 734 x 372, so the preview must become 1204 x 832. The third lies below
    // the minimum and must end as a gain of zero, and the last brings the window back to its start
    // size.
    for (const QSize size : {QSize(1234, 987), QSize(501, 2000), QSize(300, 200), QSize(500, 615)}) {
      w.window->resize(size);
      // The gain is taken from the size the window really has, not from the one asked for;
      // otherwise 300 x 200 would give a negative gain and a wrong expected rectangle.
      const QSize gained = w.window->size() - QSize(500, 615);
      QVERIFY(gained.width() >= 0 && gained.height() >= 0);
      const QRect expected = id == ControlId::PreviewEditor && inMainWindow
                                 ? QRect(geometry.topLeft(), geometry.size() + gained)
                                 : geometry;
      QCOMPARE(control->geometry(), expected);
    }
    QCOMPARE(control->isEnabled(), enabled);
    // The checks depend on the widget's class, and the first cast that succeeds decides. Sliders,
    // the editor and the progress bar match no branch and have only geometry and enabled state
    // checked.
    if (auto* button = qobject_cast<IconButton*>(control)) {
      QCOMPARE(button->toolTip(), text);
      // The button carries no text of its own, so a screen reader would have nothing to say unless
      // the name is supplied from the tooltip.
      QVERIFY(button->text().isEmpty());
      // A screen reader names the button by its tooltip.
      QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(button);
      QVERIFY(accessible != nullptr);
      QCOMPARE(accessible->text(QAccessible::Name), text);
      QCOMPARE(accessible->role(), QAccessible::Button);
      QVERIFY(!button->icon().isNull());
      // The star drawing is two pixels wider than the others.
      const QSize iconSize = id == ControlId::SchuelerVZPresetButton ? QSize(18, 16) : QSize(16, 16);
      QCOMPARE(button->iconSize(), iconSize);
      // value(0) gives an invalid size for an empty list, so an icon without any drawing fails the
      // comparison instead of reading past the end. It also requires the 1x drawing to be listed
      // first.
      QCOMPARE(button->icon().availableSizes().value(0), iconSize);
    } else if (auto* label = qobject_cast<QLabel*>(control)) {
      QCOMPARE(label->text(), text);
    } else if (auto* combo = qobject_cast<QComboBox*>(control)) {
      QCOMPARE(combo->currentText(), text);
      QVERIFY(!combo->isEditable());
    } else if (auto* check = qobject_cast<QCheckBox*>(control)) {
      QCOMPARE(check->text(), text);
      QVERIFY(check->isChecked());
    } else if (auto* push = qobject_cast<QPushButton*>(control)) {
      QCOMPARE(push->text(), text);
    }
  }

  void controlsHoldTheirRangesItemsAndFont() {
    Window w;
    MainWindow& main = *w.window;
    QCOMPARE(main.sizeSlider()->minimum(), 10);
    QCOMPARE(main.sizeSlider()->maximum(), 100);
    QCOMPARE(main.sizeSlider()->value(), 50);
    QCOMPARE(main.brightnessSlider()->minimum(), 1);
    QCOMPARE(main.brightnessSlider()->maximum(), 200);
    QCOMPARE(main.brightnessSlider()->value(), 100);
    for (QSlider* slider : {main.sizeSlider(), main.brightnessSlider()}) {
      QCOMPARE(slider->orientation(), Qt::Horizontal);
      // Tracking makes the value follow the handle during a drag;
      // draggingASliderRaisesAnEventPerPosition depends on it.
      QVERIFY(slider->hasTracking());
      // An interval as long as the range leaves ticks at the two ends only: 100 - 10 = 90 puts
      // them at 10 and 100, and 200 - 1 = 199 at 1 and 200.
      QCOMPARE(slider->tickInterval(), slider->maximum() - slider->minimum());
      QVERIFY(slider->tickPosition() != QSlider::NoTicks);
    }
    auto items = [](const QComboBox* combo) {
      QStringList list;
      for (int i = 0; i < combo->count(); ++i) list << combo->itemText(i);
      return list;
    };
    QCOMPARE(items(main.charsetCombo()),
             QStringList({"Nur Buchstaben und Zahlen", "Auch Sonderzeichen", "Alle Zeichen der Schrift"}));
    QVERIFY(!main.charsetCombo()->itemData(2, Qt::ToolTipRole).toString().isEmpty());
    QCOMPARE(main.charsetCombo()->itemData(2, Qt::AccessibleTextRole).toString(),
             QStringLiteral("Alle Zeichen der Schrift"));
    QCOMPARE(items(main.blankCombo()),
             QStringList({"Normales Leerzeichen", "Geschütztes Leerzeichen", "Unterstrich"}));
    QCOMPARE(items(main.toneModeCombo()),
             QStringList({"Feste Zeichenfolge", "Nach Tinte der Schrift", "Formen nachzeichnen"}));
    QCOMPARE(main.toneModeCombo()->toolTip(), QStringLiteral("Wie die Helligkeitsstufen auf Zeichen verteilt werden"));
    QVERIFY(!main.toneModeCombo()->accessibleName().isEmpty());
    // The list's order is the tone modes' order.
    main.setComboSelection(main.toneModeCombo(), 1);
    // Index 0 can be chosen again at the end only because the character set is still the start-up
    // one. With the font's whole repertoire the same call would end at index 1, as
    // fontCharsetOffersNoFixedRamp shows.
    QCOMPARE(main.conversionControls().toneMode, ToneMode::fontInk);
    main.setComboSelection(main.toneModeCombo(), 2);
    QCOMPARE(main.conversionControls().toneMode, ToneMode::shapes);
    main.setComboSelection(main.toneModeCombo(), 0);
    QCOMPARE(main.conversionControls().toneMode, ToneMode::fixedRamp);

    PreviewEditor* preview = main.previewEditor();
    QVERIFY(preview->toPlainText().isEmpty());
    QCOMPARE(preview->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    QCOMPARE(preview->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    // Qt may paint a selection in another colour once the window is inactive. Equal colours keep
    // selected preview text looking the same then.
    QCOMPARE(preview->palette().color(QPalette::Inactive, QPalette::Highlight),
             preview->palette().color(QPalette::Active, QPalette::Highlight));

    // Start-up font: "Tahoma" 8 regular, 11 pixels at 96 dpi.
    QCOMPARE(w.state.fontChoice.faceName, QStringLiteral("Tahoma"));
    QCOMPARE(w.state.fontChoice.pointSize, 8);
    QVERIFY(w.state.measuringFont.has_value());
    // The preview must use the very font the program measures with, or the text on screen would
    // not match the measured character sizes.
    QCOMPARE(preview->font(), *w.state.measuringFont);
    QCOMPARE(preview->font().family(), QStringLiteral("Tahoma"));
    // font() repeats the family that was asked for, while QFontInfo tells which one was found.
    // Without this line a substituted font would go unnoticed.
    QCOMPARE(QFontInfo(preview->font()).family(), QStringLiteral("Tahoma"));
    // The height comes from points and screen resolution: 8 x 96 / 72 = 10.67, rounded to 11
    // pixels at 96 dpi. The resolution is read from the screen so the test holds on others too.
    QCOMPARE(preview->font().pixelSize(), emHeightPixels(8, QGuiApplication::primaryScreen()->logicalDotsPerInchY()));
    QVERIFY(!preview->font().bold());

    QProgressBar* bar = qobject_cast<QProgressBar*>(main.control(ControlId::ProgressBar));
    QCOMPARE(bar->minimum(), 0);
    QCOMPARE(bar->maximum(), 100);
    QCOMPARE(bar->value(), 0);

    QVERIFY(w.state.resultText.empty());
    QVERIFY(w.state.lastPicturePath.isEmpty());
    QVERIFY(w.state.sourceImage.empty());
    QCOMPARE(w.state.workerCount, usableProcessorCount());
    QCOMPARE(w.state.pipeline->workerCount(), w.state.workerCount);
  }

  void focusMovesInCreationOrder() {
    Window w;
    MainWindow& main = *w.window;
    // These three start disabled, and Tab passes over disabled widgets, so they are enabled to
    // take their place in the round.
    for (ControlId id : {ControlId::CreateTextButton, ControlId::CopyTextButton, ControlId::AutoSizeButton}) {
      main.control(id)->setEnabled(true);
    }
    // This is not the numbering of ControlId: the tone list has number 18 but is reached between
    // the trim box (14) and the preview (15).
    const std::vector<ControlId> order = {
        ControlId::LoadImageButton,  ControlId::CreateTextButton,       ControlId::ChooseFontButton,
        ControlId::CopyTextButton,   ControlId::SchuelerVZPresetButton, ControlId::BestResultPresetButton,
        ControlId::SizeSlider,       ControlId::AutoSizeButton,         ControlId::BrightnessSlider,
        ControlId::BrightnessResetButton, ControlId::CharsetCombo,      ControlId::BlankCombo,
        ControlId::TrimCheckBox,     ControlId::ToneModeCombo,          ControlId::PreviewEditor,
    };
    main.show();
    // Keyboard focus needs an active window; before that focusWidget() can be null and the key
    // would have no target.
    QVERIFY(QTest::qWaitForWindowActive(&main));
    main.control(order.front())->setFocus();
    // The loop runs one step past the last entry: with 15 controls, i = 15 gives index 0. That
    // last Tab is sent to the preview, so it also proves that the editor passes Tab on instead of
    // inserting it.
    for (size_t i = 1; i <= order.size(); ++i) {
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
      QCOMPARE(QApplication::focusWidget(), main.control(order[i % order.size()]));  // wraps to the first
    }
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    QCOMPARE(QApplication::focusWidget(), main.control(order.back()));
  }

  void processorCountFollowsAffinity() {
    cpu_set_t saved;
    QCOMPARE(sched_getaffinity(0, sizeof saved, &saved), 0);
    // Looks for the lowest processor this process may use, since processor 0 may be outside the
    // allowed set. A running process has at least one, so the search ends.
    int first = 0;
    while (!CPU_ISSET(first, &saved)) ++first;
    cpu_set_t one;
    // cpu_set_t starts with undefined contents, so it must be cleared before a bit is set.
    CPU_ZERO(&one);
    CPU_SET(first, &one);
    QCOMPARE(sched_setaffinity(0, sizeof one, &one), 0);
    const int count = usableProcessorCount();
    // The old affinity is restored before the comparison. QCOMPARE leaves the function when it
    // fails, and the tests that follow would then stay tied to one processor.
    sched_setaffinity(0, sizeof saved, &saved);
    QCOMPARE(count, 1);
    QCOMPARE(usableProcessorCount(), CPU_COUNT(&saved));
  }

  void placementRules() {
    // The outer size is cut to the screen before centring.
    QCOMPARE(centredOnScreen(QSize(500, 615), QRect(0, 0, 1024, 768)), QPoint(262, 76));
    // An odd remainder is rounded down: (1024 - 501) / 2 = 261.5 becomes 261, and (768 - 616) / 2
    // = 76.
    QCOMPARE(centredOnScreen(QSize(501, 616), QRect(0, 0, 1024, 768)), QPoint(261, 76));
    // The height of 615 is cut to 600 first, so the top edge lands at 0 and the title bar stays on
    // the screen.
    QCOMPARE(centredOnScreen(QSize(500, 615), QRect(0, 0, 800, 600)), QPoint(150, 0));
    // The screen's own origin is added: 1920 + 262 = 2182.
    QCOMPARE(centredOnScreen(QSize(500, 615), QRect(1920, 0, 1024, 768)), QPoint(2182, 76));
    // 262 + (500 - 300) / 2 = 362, and 76 + (615 - 60) / 2 = 76 + 277 = 353.
    QCOMPARE(centredOverOwner(QSize(300, 60), QRect(262, 76, 500, 615)), QPoint(362, 353));
    // Centring alone would give -300 and -223; negative coordinates are raised to 0.
    QCOMPARE(centredOverOwner(QSize(300, 60), QRect(-400, -500, 500, 615)), QPoint(0, 0));
  }

  // A user action on each numbered control that offers one.
  void userActionReachesItsHandler_data() {
    QTest::addColumn<ControlId>("id");
    // The two value labels and the progress bar (6, 9 and 16) are left out because they offer the
    // user no action.
    for (ControlId id : {ControlId::LoadImageButton, ControlId::CreateTextButton, ControlId::ChooseFontButton,
                         ControlId::CopyTextButton, ControlId::SchuelerVZPresetButton,
                         ControlId::BestResultPresetButton, ControlId::SizeSlider, ControlId::AutoSizeButton,
                         ControlId::BrightnessSlider, ControlId::BrightnessResetButton, ControlId::CharsetCombo,
                         ControlId::BlankCombo, ControlId::TrimCheckBox, ControlId::PreviewEditor,
                         ControlId::CancelButton, ControlId::ToneModeCombo}) {
      QTest::newRow(QByteArray::number(static_cast<int>(id)).constData()) << id;
    }
  }

  void userActionReachesItsHandler() {
    QFETCH(ControlId, id);
    // Declared before the window so that it outlives it: the handlers hold a reference to it, and
    // locals are destroyed in reverse order.
    std::vector<int> handled;
    ControlDispatchTable table;
    for (size_t i = 0; i < kControlCount; ++i) {
      // The index is captured by value, so each handler records its own number and not the loop's
      // last one.
      table[i] = [&handled, i](MainWindow&) { handled.push_back(static_cast<int>(i)); };
    }
    Window w(table);
    MainWindow& main = *w.window;
    main.setPreviewText(QStringLiteral("erste Zeile\nzweite Zeile"));
    main.show();
    QVERIFY(QTest::qWaitForWindowExposed(&main));
    QWidget* control = main.control(id);
    // A disabled widget ignores clicks, and some of these controls are disabled without a picture
    // or a result.
    control->setEnabled(true);
    // Drops whatever was recorded during set-up, so that what remains comes from the user action
    // below.
    handled.clear();

    if (qobject_cast<QSlider*>(control)) {
      QTest::keyClick(control, Qt::Key_Right);
      QTest::keyClick(control, Qt::Key_End);
    } else if (auto* combo = qobject_cast<QComboBox*>(control)) {
      // Steps to a neighbouring item, upwards if the last one is current, so that the selection
      // really changes.
      QTest::keyClick(control, combo->currentIndex() + 1 < combo->count() ? Qt::Key_Down : Qt::Key_Up);
    } else if (auto* preview = qobject_cast<PreviewEditor*>(control)) {
      // In a scrolling editor the mouse events arrive at the viewport, not at the editor widget
      // itself.
      QTest::mouseClick(preview->viewport(), Qt::LeftButton, {}, QPoint(40, 20));
    } else {
      QTest::mouseClick(control, Qt::LeftButton);
    }
    // Without this the loop below would pass on an empty list. The loop then makes sure that no
    // other control's handler was started by the same action.
    QVERIFY(!handled.empty());
    for (int number : handled) QCOMPARE(number, static_cast<int>(id));
  }

  void draggingASliderRaisesAnEventPerPosition() {
    std::vector<int> positions;
    ControlDispatchTable table;
    table[controlIndex(ControlId::SizeSlider)] = [&positions](MainWindow& m) {
      positions.push_back(m.sizeSlider()->value());
    };
    Window w(table);
    QSlider* slider = w.window->sizeSlider();
    // Marks the handle as held, as during a mouse drag. The slider starts at 50, so each of the
    // positions 51 to 55 is a change.
    slider->setSliderDown(true);
    for (int p = 51; p <= 55; ++p) slider->setSliderPosition(p);
    slider->setSliderDown(false);
    QCOMPARE(positions, std::vector<int>({51, 52, 53, 54, 55, 55}));  // the release raises one more
  }

  void programChangesRaiseNoEvents() {
    Window w;
    MainWindow& main = *w.window;
    QSignalSpy events(&main, &MainWindow::controlEventRaised);
    main.setSliderPosition(main.sizeSlider(), 77);
    main.setSliderPosition(main.brightnessSlider(), 250);
    main.setComboSelection(main.charsetCombo(), 0);
    main.setComboSelection(main.blankCombo(), 2);
    main.setTrimChecked(false);
    main.setPreviewText(QStringLiteral("abc\ndef"));
    main.applyMeasuringFontToPreview();
    main.updateEnabledState();
    // Comes after all the setter calls, and the value checks below show that those calls took
    // effect, so the zero is not due to calls that did nothing.
    QCOMPARE(events.count(), 0);
    QCOMPARE(main.sizeSlider()->value(), 77);
    QCOMPARE(main.brightnessSlider()->value(), 200);  // outside the range: the nearer end
    QCOMPARE(main.charsetCombo()->currentIndex(), 0);
    QCOMPARE(main.blankCombo()->currentIndex(), 2);
    QVERIFY(!main.trimCheckBox()->isChecked());
  }

  // With the font's repertoire the fixed ramp is not offered: keys skip it,
  // a fixed choice becomes the font's ink, and the other charsets offer it
  // again. The list stays where it was.
  void fontCharsetOffersNoFixedRamp() {
    Window w;
    MainWindow& main = *w.window;
    main.show();
    QVERIFY(QTest::qWaitForWindowExposed(&main));
    const QRect charsetPlace = main.charsetCombo()->geometry();
    QCOMPARE(charsetPlace, QRect(140, 65, 150, 20));
    // The entry is disabled, not removed, so the indexes of the tone list stay the same and still
    // match the tone modes.
    const auto fixedOffered = [&main] {
      const auto* model = qobject_cast<QStandardItemModel*>(main.toneModeCombo()->model());
      return model->item(0)->isEnabled();
    };
    QCOMPARE(main.toneModeCombo()->currentIndex(), 0);
    QTest::keyClick(main.charsetCombo(), Qt::Key_Down);  // "Auch Sonderzeichen" -> "Alle Zeichen der Schrift"
    // The list starts at index 1, so one Down reaches the font's repertoire. The tone choice must
    // move from 0 to 1 along with it, since entry 0 has just been disabled.
    QCOMPARE(main.charsetCombo()->currentIndex(), 2);
    QCOMPARE(main.conversionControls().charsetChoice, Charset::fontRepertoire);
    QVERIFY(!fixedOffered());
    QCOMPARE(main.toneModeCombo()->currentIndex(), 1);
    QTest::keyClick(main.toneModeCombo(), Qt::Key_Up);  // nothing above the font's ink to take
    QCOMPARE(main.toneModeCombo()->currentIndex(), 1);
    QTest::keyClick(main.toneModeCombo(), Qt::Key_Down);
    QCOMPARE(main.conversionControls().toneMode, ToneMode::shapes);
    main.setComboSelection(main.toneModeCombo(), 0);  // a program's choice is held to the rule too
    QCOMPARE(main.toneModeCombo()->currentIndex(), 1);
    QTest::keyClick(main.charsetCombo(), Qt::Key_Up);
    QVERIFY(fixedOffered());
    QCOMPARE(main.toneModeCombo()->currentIndex(), 1);  // the choice is left as it was
    QTest::keyClick(main.toneModeCombo(), Qt::Key_Up);
    QCOMPARE(main.toneModeCombo()->currentIndex(), 0);
    QCOMPARE(main.charsetCombo()->geometry(), charsetPlace);
  }

  void listsCheckBoxAndPreviewChangeNothingElse() {
    Window w;
    MainWindow& main = *w.window;
    main.setPreviewText(QStringLiteral("Zeile eins\nZeile zwei"));
    main.show();
    QVERIFY(QTest::qWaitForWindowExposed(&main));
    QStringList before = windowSnapshot(main);
    QTest::keyClick(main.charsetCombo(), Qt::Key_Up);
    QTest::keyClick(main.blankCombo(), Qt::Key_Down);
    QTest::mouseClick(main.trimCheckBox(), Qt::LeftButton);
    QTest::mouseClick(main.previewEditor()->viewport(), Qt::LeftButton, {}, QPoint(30, 20));
    const QStringList after = windowSnapshot(main);
    // Entry 4 goes from 1 to 0 (character set), 5 from 0 to 1 (blank) and 6 from 1 to 0 (trim).
    // With these three replaced, any other difference is a side effect and fails the comparison.
    before[4] = QStringLiteral("0");  // the user's own changes
    before[5] = QStringLiteral("1");
    before[6] = QStringLiteral("0");
    QCOMPARE(after, before);
    QVERIFY(w.dialogs.fileRequests.empty() && w.dialogs.fontRequests.empty() && w.dialogs.messages.empty());
  }

  void noHandlerStartsInsideAnother() {
    int inner = 0;
    // Starts as true so that the check below also fails if the handler never ran and close() was
    // never tried.
    bool closeAccepted = true;
    ControlDispatchTable table;
    // Asks from inside a running handler for another handler, for itself again and for the window
    // to close. All three must be refused; starting itself again would otherwise recurse without
    // end.
    table[controlIndex(ControlId::LoadImageButton)] = [&](MainWindow& m) {
      m.controlEvent(ControlId::ChooseFontButton);
      m.controlEvent(ControlId::LoadImageButton);
      closeAccepted = m.close();
    };
    table[controlIndex(ControlId::ChooseFontButton)] = [&inner](MainWindow&) { ++inner; };
    Window w(table);
    MainWindow& main = *w.window;
    main.show();
    QSignalSpy events(&main, &MainWindow::controlEventRaised);
    main.controlEvent(ControlId::LoadImageButton);
    QCOMPARE(inner, 0);
    QVERIFY(!closeAccepted);        // no close while a handler runs
    // One outer event and two nested ones: the signal is raised even when the handler is held
    // back.
    QCOMPARE(events.count(), 3);    // still seen, e.g. by a running conversion
    QVERIFY(!main.handlerRunning());
    // The same event that was refused before now starts its handler, which shows that the block
    // ends with the outer handler and is not left set.
    main.controlEvent(ControlId::ChooseFontButton);
    QCOMPARE(inner, 1);
    QVERIFY(main.close());
  }

  void progressWindowStaysWhereItWasPlaced() {
    Window w;
    MainWindow& main = *w.window;
    main.show();
    const QPoint placed = main.progressWindow().pos();
    // The progress window was placed over the main window's first position and must not follow
    // when that window moves.
    main.move(main.pos() + QPoint(70, 40));
    main.progressWindow().show();
    QVERIFY(QTest::qWaitForWindowExposed(&main.progressWindow()));
    QCOMPARE(main.progressWindow().pos(), placed);
    main.progressWindow().hide();
  }

  // Icons are drawn centred, greyed while disabled and one pixel right and
  // down while pressed.
  void iconButtonsDrawTheirState() {
    Window w;
    MainWindow& main = *w.window;
    main.show();
    QVERIFY(QTest::qWaitForWindowExposed(&main));
    IconButton* button = main.iconButton(ControlId::CreateTextButton);  // the green arrow
    auto greenBox = [button] {
      const QImage image = button->grab().toImage();
      QRect box;
      for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
          const QColor c = image.pixelColor(x, y);
          // A pixel counts as green when that channel exceeds both others by more than 60. Greys
          // have nearly equal channels and drop out, so a greyed icon leaves the rectangle null.
          if (c.green() > c.red() + 60 && c.green() > c.blue() + 60) box |= QRect(x, y, 1, 1);
        }
      }
      return box;
    };
    QVERIFY(!button->isEnabled());
    QVERIFY(greenBox().isNull());  // greyed: no green at all
    button->setEnabled(true);
    const QRect up = greenBox();
    QVERIFY(!up.isNull());
    // Taking 8 from the left and right and 5 from the top and bottom of 32 x 26 leaves 16 x 16,
    // the icon's centred place.
    QVERIFY(QRect(0, 0, 32, 26).adjusted(8, 5, -8, -5).contains(up));  // the 16 x 16 icon sits centred
    button->setDown(true);
    QCOMPARE(greenBox(), up.translated(1, 1));
  }

  // With the keyboard focus an image button is pressed by Return, Enter and
  // Space, once per key.
  void keysPressAFocusedImageButton_data() {
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::newRow("Return") << int(Qt::Key_Return) << int(Qt::NoModifier);
    // Qt reports the keypad's Enter together with the keypad modifier, so a check for "no
    // modifiers at all" would miss this key.
    QTest::newRow("Enter on the keypad") << int(Qt::Key_Enter) << int(Qt::KeypadModifier);
    QTest::newRow("Space") << int(Qt::Key_Space) << int(Qt::NoModifier);
  }

  void keysPressAFocusedImageButton() {
    QFETCH(int, key);
    QFETCH(int, modifiers);
    TestWindow w;
    QVERIFY(QTest::qWaitForWindowActive(w.window.get()));
    QWidget* button = w.window->control(ControlId::ChooseFontButton);
    button->setFocus();
    QTest::keyClick(button, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    // Retries while events are processed, because the request need not have been made by the time
    // keyClick returns.
    QTRY_COMPARE(w.dialogs.fontRequests.size(), size_t{1});
    // Gives a second press, should one key cause two, time to show before the count is read again.
    QTest::qWait(200);
    QCOMPARE(w.dialogs.fontRequests.size(), size_t{1});
    // Ctrl+Return is not a press.
    QTest::keyClick(button, Qt::Key_Return, Qt::ControlModifier);
    QTest::qWait(200);
    QCOMPARE(w.dialogs.fontRequests.size(), size_t{1});
  }

  // Every control of the main and the progress window has a name a screen
  // reader speaks; the sliders are named and labelled by their caption and
  // value label (labelled-by), the lists and the bar by what they set or show.
  void everyControlHasASpokenName() {
    TestWindow w;
    // Comparing with an empty list, instead of asking whether it is empty, gives a more telling
    // failure message.
    QCOMPARE(unnamedControls(w.window.get()), QStringList());
    QCOMPARE(unnamedControls(&w.window->progressWindow()), QStringList());
    // A drop-down list is read as its item on Linux; its description says
    // what it sets.
    const struct {
      ControlId id;
      const char* name;
      const char* description;
      QStringList labels;
    } expected[] = {
        {ControlId::SizeSlider, "Größe", "", {"Größe :", "25%"}},
        {ControlId::BrightnessSlider, "Helligkeit", "", {"Helligkeit:", "100%"}},
        {ControlId::CharsetCombo, "Auch Sonderzeichen", "Zeichensatz", {}},
        {ControlId::BlankCombo, "Normales Leerzeichen", "Leerzeichen", {}},
        {ControlId::ToneModeCombo, "Feste Zeichenfolge", "Wie die Helligkeitsstufen auf Zeichen verteilt werden", {}},
        {ControlId::ProgressBar, "Fortschritt", "", {}},
        {ControlId::CancelButton, "Abbrechen", "", {}},
        {ControlId::LoadImageButton, "Bild laden...", "", {}},
    };
    for (const auto& [id, name, description, labels] : expected) {
      QAccessibleInterface* node = QAccessible::queryAccessibleInterface(w.window->control(id));
      QVERIFY(node != nullptr);
      QCOMPARE(node->text(QAccessible::Name), QString::fromUtf8(name));
      // An empty description in the table means "not compared", not "must be empty".
      if (*description != 0) QCOMPARE(node->text(QAccessible::Description), QString::fromUtf8(description));
      QStringList labelledBy;
      for (const auto& [label, relation] : node->relations(QAccessible::Label)) {
        labelledBy << label->text(QAccessible::Name);
      }
      // Both lists are sorted because the order of the relations does not matter here; the
      // expected one is copied first, as the table is constant.
      labelledBy.sort();
      QStringList sorted = labels;
      sorted.sort();
      QCOMPARE(labelledBy, sorted);
    }
    // The value label follows its slider, and so does what it says of it.
    w.window->sizeSlider()->setValue(100);
    QAccessibleInterface* slider = QAccessible::queryAccessibleInterface(w.window->sizeSlider());
    QStringList labelledBy;
    for (const auto& [label, relation] : slider->relations(QAccessible::Label)) labelledBy << label->text(QAccessible::Name);
    QVERIFY2(labelledBy.contains(QStringLiteral("100%")), qPrintable(labelledBy.join(QLatin1Char('|'))));
  }

  // The trim box is its whole place, 140,90,170,18, for a screen reader's
  // extents and for the mouse (also its right end past the text, and its
  // top and bottom row).
  void trimBoxIsItsWholePlace() {
    TestWindow w;
    QVERIFY(QTest::qWaitForWindowExposed(w.window.get()));
    QCheckBox* trim = w.window->trimCheckBox();
    QCOMPARE(trim->geometry(), QRect(140, 90, 170, 18));
    QAccessibleInterface* node = QAccessible::queryAccessibleInterface(trim);
    // The accessible rectangle is in screen coordinates, so the expected corner is mapped from the
    // window to the screen.
    QCOMPARE(node->rect(), QRect(w.window->mapToGlobal(QPoint(140, 90)), QSize(170, 18)));
    const bool before = trim->isChecked();
    // Three clicks are an odd number, so the box ends opposite to where it began; if one of them
    // missed, two toggles would leave it unchanged.
    for (const QPoint at : {QPoint(168, 9), QPoint(2, 0), QPoint(80, 17)}) {
      QTest::mouseClick(trim, Qt::LeftButton, {}, at);
    }
    QCOMPARE(trim->isChecked(), !before);
  }

  void enabledStateFollowsPictureAndResult() {
    Window w;
    MainWindow& main = *w.window;
    QVERIFY(w.state.sourceImage.allocate(4, 3, 24));
    // Changing the state does not touch the widgets by itself; the enabled flags follow when this
    // is called.
    main.updateEnabledState();
    QVERIFY(main.control(ControlId::CreateTextButton)->isEnabled());
    QVERIFY(main.control(ControlId::AutoSizeButton)->isEnabled());
    QVERIFY(!main.control(ControlId::CopyTextButton)->isEnabled());
    // Copying depends on the completed flag and not on the picture: it becomes available although
    // the picture is released in the next step, while the two buttons that need a picture go off.
    w.state.conversionCompleted = true;
    w.state.sourceImage.release();
    main.updateEnabledState();
    QVERIFY(!main.control(ControlId::CreateTextButton)->isEnabled());
    QVERIFY(!main.control(ControlId::AutoSizeButton)->isEnabled());
    QVERIFY(main.control(ControlId::CopyTextButton)->isEnabled());
  }
};

// Supplies main() with a QApplication. The class uses Q_OBJECT inside a .cpp file, so its moc
// output has to be included below, after the class is defined.
QTEST_MAIN(MainWindowTest)
#include "main_window_test.moc"
