// The commands behind the main window's buttons and sliders, driven through
// the controls as a user would, with the dialogs answered by the test.
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QFontMetrics>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QContextMenuEvent>
#include <QTimer>
#include <QSignalSpy>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>

#include <map>

#include "assets/assets.h"
#include "engine/size_arithmetic.h"
#include "fonttext/font_resolution.h"
#include "fonttext/html_fragment.h"
#include "fonttext/measuring_face.h"
#include "fonttext/windows1252.h"
#include "ui/windows1252_text.h"
#include "tests/ui/test_window.h"
#include "ui/preview_editor.h"
#include "ui/command_handlers.h"
#include "ui/icon_button.h"
#include "ui/main_window.h"
#include "ui/program_state.h"

using namespace textoril;

namespace {

using Window = TestWindow;

// A small picture written by Qt's own BMP writer.
QString writePicture(const QString& path, int width = 7, int height = 5) {
  // Returns the path on success and an empty string when the save fails, so callers check the
  // result before using it. The pixels are one flat colour because the tests look at the picture's
  // size and not at its contents; a test that must tell two pictures apart passes its own width
  // and height.
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(QColor(10, 120, 230));
  // The format is named outright rather than taken from the extension, so a path ending in ".BMP"
  // or holding umlauts changes nothing about the bytes written.
  if (!image.save(path, "BMP")) return {};
  return path;
}

}  // namespace

// Each private slot is a test, and a slot ending in _data fills the table whose rows the slot of
// the same name runs through, one run per row. The tests make a window of their own, so program
// state does not pass from one to the next; the clipboard belongs to the application and does,
// which is why the copy tests overwrite or clear it first. Dialog answers are queued before the
// click that opens the dialog, and a click with no answer queued counts as a cancel.
class CommandHandlersTest : public QObject {
  Q_OBJECT

 private slots:
  // Qt Test runs this once before the other slots, so the resources are registered before the
  // first window is made.
  void initTestCase() { initAssetResources(); }

  // The label shows the share of the area, not the slider's position: the table fits position
  // squared over 100, so 15 gives 2.25 and reads "2.3%", while 50 gives "25%". One decimal is kept
  // below ten per cent and dropped from there on: 31 gives 9.61, shown as "9.6%", and 32 gives
  // 10.24, shown as "10%".
  void sizeLabelFollowsEveryPosition() {
    // Labels given for the one-decimal range and the whole-number examples.
    const std::map<int, QString> known = {
        {10, "1.0%"}, {11, "1.2%"}, {12, "1.4%"}, {13, "1.7%"}, {14, "2.0%"}, {15, "2.3%"}, {16, "2.6%"},
        {17, "2.9%"}, {18, "3.2%"}, {19, "3.6%"}, {20, "4.0%"}, {21, "4.4%"}, {22, "4.8%"}, {23, "5.3%"},
        {24, "5.8%"}, {25, "6.3%"}, {26, "6.8%"}, {27, "7.3%"}, {28, "7.8%"}, {29, "8.4%"}, {30, "9.0%"},
        {31, "9.6%"}, {32, "10%"},  {35, "12%"},  {50, "25%"},  {63, "40%"},  {75, "56%"},  {99, "98%"},
        {100, "100%"},
    };
    Window w;
    QSlider* slider = w.window->sizeSlider();
    slider->setFocus();
    // Home goes to the slider's minimum, so the first comparison in the loop also proves that the
    // range starts at 10. From there one key press per step walks through each position up to 100.
    QTest::keyClick(slider, Qt::Key_Home);
    for (int position = 10; position <= 100; ++position) {
      if (position > 10) QTest::keyClick(slider, Qt::Key_Right);
      QCOMPARE(slider->value(), position);
      const QString label = w.window->sizeValueLabel()->text();
      // Compares with the text function at each position; the table above then pins the function
      // itself at the positions it lists, so both cannot drift together there.
      QCOMPARE(label, QString::fromStdString(sizeLabelText(position)));
      if (auto it = known.find(position); it != known.end()) QCOMPARE(label, it->second);
    }
    // Running again for the same position changes nothing.
    w.window->controlEvent(ControlId::SizeSlider);
    QCOMPARE(w.window->sizeValueLabel()->text(), QStringLiteral("100%"));
  }

  // The positions fit ten times the square root of 3200 / width, cut to a whole number and held
  // within 10 to 100. Width 33 gives 98.47 and so 98; width 320 gives 31.6 and so 31, not 32. In
  // effect the picture is brought down to about 32 pixels across: 320 at 9.6% is just under 31.
  void automaticSize_data() {
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("position");
    QTest::addColumn<QString>("label");
    QTest::newRow("32") << 32 << 100 << "100%";
    QTest::newRow("33") << 33 << 98 << "96%";
    QTest::newRow("128") << 128 << 50 << "25%";
    QTest::newRow("320") << 320 << 31 << "9.6%";
    QTest::newRow("800") << 800 << 20 << "4.0%";
    // In exact arithmetic this is 10 * sqrt(2.56) = 16. The expected 15 comes from the value in
    // between being rounded to float, which leaves the result just below 16 before the fraction is
    // cut off. Doing the sum in another precision or order can change this row alone.
    QTest::newRow("1250: t rounded to float first") << 1250 << 15 << "2.3%";
    QTest::newRow("3200") << 3200 << 10 << "1.0%";
    QTest::newRow("4000: clamped to 10") << 4000 << 10 << "1.0%";
    QTest::newRow("20: clamped to 100") << 20 << 100 << "100%";
  }

  void automaticSize() {
    QFETCH(int, width);
    QFETCH(int, position);
    QFETCH(QString, label);
    Window w;
    // The picture is put straight into the program state, so no file or dialog is involved.
    // Nothing has told the window about it, hence the update on the next line: without it the
    // automatic size button would stay disabled and the click would do nothing.
    QVERIFY(w.state.sourceImage.allocate(width, 2, 24));
    w.window->updateEnabledState();
    // 60 is the expected position of no row, so the slider has to move for the test to pass.
    w.window->setSliderPosition(w.window->sizeSlider(), 60);
    QSignalSpy events(w.window.get(), &MainWindow::controlEventRaised);
    w.click(ControlId::AutoSizeButton);
    QCOMPARE(w.window->sizeSlider()->value(), position);
    QCOMPARE(w.window->sizeValueLabel()->text(), label);
    QCOMPARE(events.count(), 1);  // the click; moving the slider raised none
  }

  // The folder comes back without its closing slash, except for the root, where the slash is the
  // whole folder. A path that ends in a slash has a folder and no name.
  void initialFileChoiceFromTheLastPath_data() {
    QTest::addColumn<QString>("lastPath");
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("name");
    QTest::newRow("empty") << "" << "" << "";
    QTest::newRow("folder and name") << "/home/anna/Bilder/katze.png" << "/home/anna/Bilder" << "katze.png";
    QTest::newRow("name only") << "katze.png" << "" << "katze.png";
    QTest::newRow("file in the root") << "/katze.png" << "/" << "katze.png";
    QTest::newRow("ends in a slash") << "/home/anna/" << "/home/anna" << "";
    // One character from this list anywhere in the name drops the whole name but keeps the folder:
    // "/tmp/a?b.png" gives "/tmp" and an empty name. The backslash counts as part of the name
    // here, not as a separator between folders.
    for (const char* bad : {"?", "*", ":", "<", ">", "|", "\"", "\\", "\t"}) {
      QTest::newRow(qPrintable(QStringLiteral("name with %1").arg(QString::fromLatin1(bad))))
          << QStringLiteral("/tmp/a%1b.png").arg(QString::fromLatin1(bad)) << "/tmp" << "";
    }
    QTest::newRow("umlauts kept") << "/tmp/Ördner/Bäume.bmp" << "/tmp/Ördner" << "Bäume.bmp";
  }

  void initialFileChoiceFromTheLastPath() {
    QFETCH(QString, lastPath);
    QFETCH(QString, folder);
    QFETCH(QString, name);
    const InitialFileChoice choice = initialFileChoice(lastPath);
    QCOMPARE(choice.folder, folder);
    QCOMPARE(choice.name, name);
  }

  // One window goes through four openings of the dialog, and each depends on what the one before
  // left in lastPicturePath: a loaded file, then a cancel that clears it, then a missing file that
  // is remembered all the same, then a look at where the dialog starts. The order of the steps is
  // therefore part of the test.
  void loadSucceedsThenCancelThenFails() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString picture = writePicture(dir.filePath(QStringLiteral("bild.bmp")));
    QVERIFY(!picture.isEmpty());
    Window w;
    // Result, preview and slider get values of their own here so that the end of the test can show
    // that loading left them alone. conversionCompleted is not set, so the copy button stays
    // disabled although there is a result text.
    w.state.resultText = "abc\r\n";
    w.window->setPreviewText(QStringLiteral("abc"));
    w.window->setSliderPosition(w.window->sizeSlider(), 40);

    // Success enables create-text and automatic size.
    w.dialogs.fileAnswers.push_back(picture);
    w.click(ControlId::LoadImageButton);
    QCOMPARE(w.dialogs.fileRequests.size(), size_t{1});
    QCOMPARE(w.dialogs.fileRequests[0].title, QStringLiteral("Bild laden..."));
    QCOMPARE(w.dialogs.fileRequests[0].filter,
             QStringLiteral("Alle Bilder (bmp, jpg, png, tiff, tga, webp, gif, heic, avif, jxl)|*.bmp;*.jpg;*.jpeg;*.png;*.tif;*.tiff;*.tga;*.webp;*.gif;*.heic;*.heif;*.avif;*.jxl"));
    QCOMPARE(w.dialogs.fileRequests[0].folder, QString());
    QCOMPARE(w.dialogs.fileRequests[0].name, QString());
    QCOMPARE(w.state.sourceImage.width(), 7);
    QCOMPARE(w.state.sourceImage.height(), 5);
    QCOMPARE(w.state.lastPicturePath, picture);
    QVERIFY(w.enabled(ControlId::CreateTextButton));
    QVERIFY(w.enabled(ControlId::AutoSizeButton));
    QVERIFY(w.dialogs.messages.empty());

    // The next dialog starts at that file; cancelling keeps picture and buttons.
    w.click(ControlId::LoadImageButton);
    QCOMPARE(w.dialogs.fileRequests[1].folder, dir.path());
    QCOMPARE(w.dialogs.fileRequests[1].name, QStringLiteral("bild.bmp"));
    // Cancelling forgets the path but not the picture, which is why the following dialog opens
    // without folder and name while the buttons remain enabled.
    QVERIFY(w.state.lastPicturePath.isEmpty());
    QCOMPARE(w.state.sourceImage.width(), 7);
    QVERIFY(w.enabled(ControlId::CreateTextButton));
    QVERIFY(w.enabled(ControlId::AutoSizeButton));

    // After a cancel the dialog opens with no folder and no name; a typed
    // name that does not exist fails and empties the slot.
    const QString missing = dir.filePath(QStringLiteral("fehlt.png"));
    w.dialogs.fileAnswers.push_back(missing);
    bool emptyWhileShown = false;
    // Runs while the error box is open. It records that the old picture is already gone at that
    // moment, an order that a check after the click could not see.
    w.dialogs.whileMessageShown = [&] { emptyWhileShown = w.state.sourceImage.empty(); };
    w.click(ControlId::LoadImageButton);
    QCOMPARE(w.dialogs.fileRequests[2].folder, QString());
    QCOMPARE(w.dialogs.fileRequests[2].name, QString());
    QCOMPARE(w.dialogs.messages.size(), size_t{1});
    QCOMPARE(w.dialogs.messages[0].title, QStringLiteral("Fehler"));
    QCOMPARE(w.dialogs.messages[0].text, QStringLiteral("Das Bild kann nicht geladen werden!\r\nNicht vorhanden"));
    QVERIFY(emptyWhileShown);
    QVERIFY(w.state.sourceImage.empty());  // the earlier picture is gone too
    QVERIFY(!w.enabled(ControlId::CreateTextButton));
    QVERIFY(!w.enabled(ControlId::AutoSizeButton));
    QCOMPARE(w.state.lastPicturePath, missing);

    // The failed path is where the next dialog opens.
    w.click(ControlId::LoadImageButton);
    QCOMPARE(w.dialogs.fileRequests[3].folder, dir.path());
    QCOMPARE(w.dialogs.fileRequests[3].name, QStringLiteral("fehlt.png"));

    // Loading touched nothing else.
    QCOMPARE(w.window->sizeSlider()->value(), 40);
    QCOMPARE(w.window->previewEditor()->toPlainText(), QStringLiteral("abc"));
    QCOMPARE(w.state.resultText, std::string("abc\r\n"));
    QVERIFY(!w.enabled(ControlId::CopyTextButton));
  }

  // Each refusal says why on a line after the window's own sentence.
  void loadRefusesWhatIsNoPicture_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("reason");
    // The binary rows below give QByteArray their length because they contain zero bytes. Built
    // from the bare pointer, an array would end at the first zero: the TGA row begins with one, so
    // it would turn into a second empty file and be refused for a different reason.
    QTest::newRow("text") << QByteArray("Dies ist kein Bild.\n") << QStringLiteral("Kein bekanntes Bildformat");
    QTest::newRow("empty file") << QByteArray() << QStringLiteral("Kein bekanntes Bildformat");
    QTest::newRow("bitmap signature only")
        << QByteArray("BM\x10\x00", 4) << QStringLiteral("Besch\u00E4digt (BMP: Dateikopf unbekannt oder unvollst\u00E4ndig)");
    // A TGA header of 32767 x 32767 true-colour pixels, and nothing after it.
    QTest::newRow("header without pixels")
        << QByteArray("\x00\x00\x02\x00\x00\x00\x00\x00\x00\x00\x00\x00\xFF\x7F\xFF\x7F\x18\x20", 18)
        << QStringLiteral("Besch\u00E4digt (TGA: zu wenig Bilddaten f\u00FCr 32767 \u00D7 32767 Pixel)");
    // A PNG signature and header chunk of 40000 x 40000 pixels.
    QTest::newRow("too large")
        << QByteArray("\x89PNG\r\n\x1A\n\x00\x00\x00\x0DIHDR\x00\x00\x9C\x40\x00\x00\x9C\x40\x08\x02\x00\x00\x00"
                      "\x00\x00\x00\x00", 33)
        << QStringLiteral("Zu gro\u00DF (40000 \u00D7 40000 Pixel, h\u00F6chstens 32767 Pixel je Seite)");
  }

  void loadRefusesWhatIsNoPicture() {
    QFETCH(QByteArray, content);
    QFETCH(QString, reason);
    QTemporaryDir dir;
    // The name ends in .bmp for each row, yet the expected reasons speak of TGA data or of a
    // picture that is too large. The format has to be recognised from the content, not from the
    // extension.
    const QString path = dir.filePath(QStringLiteral("kaputt.bmp"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
    // QFile buffers what is written, so the file must be closed before the window opens it by
    // path; otherwise the loader could find it empty.
    file.close();
    Window w;
    w.dialogs.fileAnswers.push_back(path);
    w.click(ControlId::LoadImageButton);
    QCOMPARE(w.dialogs.messages.size(), size_t{1});
    QCOMPARE(w.dialogs.messages[0].text, QStringLiteral("Das Bild kann nicht geladen werden!\r\n") + reason);
    QVERIFY(w.state.sourceImage.empty());
    QVERIFY(!w.enabled(ControlId::CreateTextButton));
  }

  void loadFindsNamesWithUmlautsAndUpperCase_data() {
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("name");
    QTest::newRow("umlauts") << QStringLiteral("Ördner mit Ümläuten") << QStringLiteral("Bäume – Sommer ß.bmp");
    QTest::newRow("upper-case extension") << QStringLiteral("fotos") << QStringLiteral("IMG_0001.BMP");
  }

  void loadFindsNamesWithUmlautsAndUpperCase() {
    QFETCH(QString, folder);
    QFETCH(QString, name);
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkdir(folder));
    // 3 x 9 differs from the helper's default 7 x 5, so the height checked below can only come
    // from this file.
    const QString picture = writePicture(dir.filePath(folder + QLatin1Char('/') + name), 3, 9);
    QVERIFY(!picture.isEmpty());
    Window w;
    w.dialogs.fileAnswers.push_back(picture);
    w.click(ControlId::LoadImageButton);
    QVERIFY(w.dialogs.messages.empty());
    QCOMPARE(w.state.sourceImage.height(), 9);
    QVERIFY(w.enabled(ControlId::CreateTextButton));
  }

  // The chooser may hand back fractions of a point, but the choice holds whole points: 10.5
  // becomes 10. The pixel size is then worked out from that whole number and the screen's
  // resolution, so the font measured and the choice stored agree.
  void fontChooserStartsFromTheChoiceAndKeepsWholePoints() {
    Window w;
    w.window->setPreviewText(QStringLiteral("bleibt stehen"));
    QFont answer(QStringLiteral("Arial"));
    answer.setPointSizeF(10.5);
    w.dialogs.fontAnswers.push_back(answer);
    w.click(ControlId::ChooseFontButton);

    QCOMPARE(w.dialogs.fontRequests.size(), size_t{1});
    const QFont& preselected = w.dialogs.fontRequests[0];
    QCOMPARE(preselected.family(), QStringLiteral("Tahoma"));
    QCOMPARE(preselected.pointSize(), 8);
    QVERIFY(!preselected.bold() && !preselected.italic());

    QCOMPARE(w.state.fontChoice.faceName, QStringLiteral("Arial"));
    QCOMPARE(w.state.fontChoice.pointSize, 10);
    QVERIFY(w.state.measuringFont.has_value());
    QCOMPARE(w.state.measuringFont->family(), QStringLiteral("Arial"));
    QCOMPARE(w.state.measuringFont->pixelSize(), emHeightPixels(10, screenDpiY()));
    // Preview and measurement must use the same font, or the columns worked out for the text would
    // not line up on screen.
    QCOMPARE(w.window->previewEditor()->font(), *w.state.measuringFont);
    QCOMPARE(w.window->previewEditor()->toPlainText(), QStringLiteral("bleibt stehen"));
    QVERIFY(w.dialogs.messages.empty());
  }

  // The stored choice has a face and a size but no style. Bold and italic exist only in the
  // measuring font, so the chooser opens as regular while the font in use is still bold, and
  // confirming the dialog is what replaces that style.
  void boldStaysUntilTheChooserIsConfirmedAgain() {
    Window w;
    QFont bold(QStringLiteral("Tahoma"));
    bold.setPointSize(12);
    bold.setBold(true);
    bold.setItalic(true);
    w.dialogs.fontAnswers.push_back(bold);
    w.click(ControlId::ChooseFontButton);
    QVERIFY(w.state.measuringFont->bold());
    QVERIFY(w.state.measuringFont->italic());

    w.click(ControlId::ChooseFontButton);  // cancelled
    const QFont& second = w.dialogs.fontRequests[1];
    QCOMPARE(second.family(), QStringLiteral("Tahoma"));
    QCOMPARE(second.pointSize(), 12);
    QVERIFY(!second.bold() && !second.italic());  // regular every time
    QVERIFY(w.state.measuringFont->bold());
    QVERIFY(w.window->previewEditor()->font().bold());

    QFont regular(QStringLiteral("Tahoma"));
    regular.setPointSize(12);
    w.dialogs.fontAnswers.push_back(regular);
    w.click(ControlId::ChooseFontButton);
    QVERIFY(!w.state.measuringFont->bold());
    QVERIFY(!w.window->previewEditor()->font().bold());
  }

  // A preset changes only the stored choice. Until the chooser is confirmed, the choice (Arial 10)
  // and the font really used for measuring and preview differ, and cancelling the chooser must not
  // bring them together.
  void presetThenCancelledChooserLeavesTheFont() {
    Window w;
    // A copy, not a reference: comparing against the live font would hold no matter what changed.
    const QFont before = *w.state.measuringFont;
    w.click(ControlId::BestResultPresetButton);
    QCOMPARE(w.state.fontChoice.faceName, QStringLiteral("Arial"));
    QCOMPARE(w.state.fontChoice.pointSize, 10);
    QCOMPARE(*w.state.measuringFont, before);

    w.click(ControlId::ChooseFontButton);  // preselected with the preset, then cancelled
    QCOMPARE(w.dialogs.fontRequests[0].family(), QStringLiteral("Arial"));
    QCOMPARE(w.dialogs.fontRequests[0].pointSize(), 10);
    QCOMPARE(*w.state.measuringFont, before);
    QCOMPARE(w.window->previewEditor()->font(), before);
    QCOMPARE(w.state.fontChoice.faceName, QStringLiteral("Arial"));
    QCOMPARE(w.state.fontChoice.pointSize, 10);
  }

  void unusableFontFallsBackToTahoma_data() {
    QTest::addColumn<QString>("face");
    QTest::addColumn<qreal>("points");
    QTest::newRow("no face name") << QString() << qreal(12);
    QTest::newRow("below one pixel") << QStringLiteral("Arial") << qreal(0.5);
  }

  void unusableFontFallsBackToTahoma() {
    QFETCH(QString, face);
    QFETCH(qreal, points);
    Window w;
    // Arial 14 bold is set up first so that the fallback has something to replace. Face, size and
    // weight all differ from Tahoma 8 regular, and a handler that just kept the earlier font would
    // be noticed.
    QFont first(QStringLiteral("Arial"));
    first.setPointSize(14);
    first.setBold(true);
    w.dialogs.fontAnswers.push_back(first);
    w.click(ControlId::ChooseFontButton);

    QFont unusable;
    unusable.setFamily(face);
    unusable.setPointSizeF(points);
    w.dialogs.fontAnswers.push_back(unusable);
    QString previewFontWhileShown;
    // Reads the preview's font while the box is open; it is still the earlier Arial then, which
    // fixes the order of message first and preview second.
    w.dialogs.whileMessageShown = [&] { previewFontWhileShown = w.window->previewEditor()->font().family(); };
    w.click(ControlId::ChooseFontButton);

    QCOMPARE(w.dialogs.messages.size(), size_t{1});
    QCOMPARE(w.dialogs.messages[0].title, QStringLiteral("Fehler"));
    QCOMPARE(w.dialogs.messages[0].text,
             QStringLiteral("Die Schriftart kann nicht geladen werden!\r\n'Tahoma' wird genutzt!"));
    QCOMPARE(w.state.fontChoice.faceName, QStringLiteral("Tahoma"));
    QCOMPARE(w.state.fontChoice.pointSize, 8);
    QVERIFY(w.state.measuringFont.has_value());
    QCOMPARE(w.state.measuringFont->family(), QStringLiteral("Tahoma"));
    QCOMPARE(w.state.measuringFont->pixelSize(), emHeightPixels(8, screenDpiY()));
    QVERIFY(!w.state.measuringFont->bold());
    QCOMPARE(w.window->previewEditor()->font(), *w.state.measuringFont);
    QCOMPARE(previewFontWhileShown, QStringLiteral("Arial"));  // the preview follows once the box is closed
  }

  // Families the chooser lists with their foundry ("Nimbus Sans [urw]", from
  // fonts-urw-base35) are measured, shown and copied as that very font; a
  // family or foundry no font file holds is refused as a font that cannot be
  // made, never measured as a silent stand-in.
  void chosenFontIsMeasuredAsItselfOrRefused_data() {
    QTest::addColumn<QString>("face");
    QTest::addColumn<QString>("family");  // of the font measured; empty: refused
    QTest::newRow("foundry urw") << "Nimbus Sans [urw]" << "Nimbus Sans";
    QTest::newRow("foundry UKWN") << "Nimbus Sans [UKWN]" << "Nimbus Sans";
    QTest::newRow("plain family") << "DejaVu Serif" << "DejaVu Serif";
    // The choice keeps the name the user picked, "Arial", while the measuring face reports the
    // family of the file that was opened, "Liberation Sans". A substitute with the same widths
    // counts as found; the last two rows are refused.
    QTest::newRow("metric twin of Arial") << "Arial" << "Liberation Sans";
    QTest::newRow("no such family") << "Keine Solche Schrift" << "";
    QTest::newRow("no such foundry") << "Nimbus Sans [niemand]" << "";
  }

  void chosenFontIsMeasuredAsItselfOrRefused() {
    QFETCH(QString, face);
    QFETCH(QString, family);
    Window w;
    QFont answer(face);
    answer.setPointSize(8);
    w.dialogs.fontAnswers.push_back(answer);
    w.click(ControlId::ChooseFontButton);
    QVERIFY(w.state.measuringFace.has_value());
    // A refused font must leave the choice, the Qt font and the opened face all at Tahoma. If one
    // of the three kept the refused name, text would be measured with one font and shown with
    // another.
    if (family.isEmpty()) {
      QCOMPARE(w.dialogs.messages.size(), size_t{1});
      QCOMPARE(w.dialogs.messages[0].text,
               QStringLiteral("Die Schriftart kann nicht geladen werden!\r\n'Tahoma' wird genutzt!"));
      QCOMPARE(w.state.fontChoice.faceName, QStringLiteral("Tahoma"));
      QCOMPARE(w.state.measuringFont->family(), QStringLiteral("Tahoma"));
      QCOMPARE(QString::fromStdString(w.state.measuringFace->family), QStringLiteral("Tahoma"));
      return;
    }
    QVERIFY(w.dialogs.messages.empty());
    QCOMPARE(w.state.fontChoice.faceName, face);
    QCOMPARE(QString::fromStdString(w.state.measuringFace->family), family);
    QVERIFY(w.state.measuringFace->familyFound);
    // The table and the preview's line pitch are the font's own, as the
    // batch tool measures the same name.
    const auto alone = openMeasuringFace({face.toStdString(), 8, false, false, screenDpiY()});
    QVERIFY(alone.has_value());
    QCOMPARE(w.state.measuringFace->table.advanceWidth, alone->table.advanceWidth);
    QCOMPARE(w.window->previewEditor()->glyphs().lineHeight, alone->table.lineHeight);

    // The HTML names the family (a page cannot name a foundry) and the pitch.
    w.state.resultText = "ab\r\n";
    w.state.conversionCompleted = true;
    w.window->updateEnabledState();
    w.click(ControlId::CopyTextButton);
    const QString html = QGuiApplication::clipboard()->mimeData()->html();
    // The apostrophes around the family appear as &#39; because the style sits inside an HTML
    // attribute. For "Nimbus Sans [urw]" the expected name is "Nimbus Sans".
    const QString quotedFamily =
        QStringLiteral("font-family: &#39;%1&#39;").arg(splitFoundry(face.toStdString()).family.c_str());
    QVERIFY2(html.contains(quotedFamily), qPrintable(html));
    // The text itself is "ab", so a square bracket found here could only come from the foundry.
    QVERIFY2(!html.contains(QLatin1Char('[')), qPrintable(html));
    QVERIFY2(html.contains(QStringLiteral("line-height: %1px").arg(alone->table.lineHeight)), qPrintable(html));
  }

  void copyPutsTheResultOnTheClipboard() {
    Window w;
    QClipboard* clipboard = QGuiApplication::clipboard();
    // Known old content, so that a copy that did nothing would leave "vorher" behind and fail.
    clipboard->setText(QStringLiteral("vorher"));
    // The result is kept as Windows-1252 bytes with CRLF line ends. \xA0, \x80 and \x85 must
    // arrive as U+00A0, U+20AC and U+2026 in the Unicode text. A hex escape in C++ swallows each
    // hex digit that follows it, so a letter from a to f typed right after one would change the
    // byte.
    w.state.resultText = std::string("#@ \xA0_\x80\r\n\xE4\xF6\xFC\xDF\x85\r\n");
    w.state.conversionCompleted = true;
    w.window->updateEnabledState();
    w.click(ControlId::CopyTextButton);
    QCOMPARE(clipboard->text(), QStringLiteral("#@ \u00A0_\u20AC\r\näöüß\u2026\r\n"));
    const QMimeData* data = clipboard->mimeData();
    QVERIFY(data != nullptr);
    // This flavour carries the result's bytes unchanged, for programs that read the old code page
    // themselves.
    QCOMPARE(data->data(QStringLiteral("text/plain;charset=windows-1252")),
             QByteArray("#@ \xA0_\x80\r\n\xE4\xF6\xFC\xDF\x85\r\n"));

    QVERIFY(data->formats().contains(QStringLiteral("text/plain")));
    QVERIFY(data->formats().contains(QStringLiteral("text/html")));

    // A declined or cancelled run empties the result: copying leaves an empty text.
    w.window->setPreviewText(QStringLiteral("frühere Vorschau"));
    // Only the text is emptied. conversionCompleted stays true, so the button is still enabled and
    // the click really runs.
    w.state.resultText.clear();
    w.click(ControlId::CopyTextButton);
    QCOMPARE(clipboard->text(), QString());
    // The clipboard still offers a text, an empty one, rather than nothing. The data is asked for
    // again because the pointer fetched earlier belongs to the content this copy has replaced.
    QVERIFY(clipboard->mimeData()->hasText());
    // Empty in every flavour: no <pre> holding an empty line.
    QCOMPARE(clipboard->mimeData()->html(), QString());
    QCOMPARE(clipboard->mimeData()->data(QStringLiteral("text/plain;charset=windows-1252")), QByteArray());
    // The preview was given a text other than the result, which shows that the button copies
    // resultText and leaves the preview as it stands.
    QCOMPARE(w.window->previewEditor()->toPlainText(), QStringLiteral("frühere Vorschau"));
  }

  // Rich editors get the text as a <pre> set in the preview's font at the
  // preview's line pitch.
  void copyOffersTheTextAsStyledHtml_data() {
    QTest::addColumn<QString>("face");
    QTest::addColumn<int>("points");
    QTest::addColumn<bool>("bold");
    QTest::addColumn<bool>("italic");
    QTest::addColumn<QString>("resolved");
    QTest::newRow("Tahoma 8") << "Tahoma" << 8 << false << false << "Tahoma";
    QTest::newRow("Arial 10 bold italic") << "Arial" << 10 << true << true << "Liberation Sans";
    QTest::newRow("DejaVu Sans 9") << "DejaVu Sans" << 9 << false << false << "DejaVu Sans";
  }

  void copyOffersTheTextAsStyledHtml() {
    QFETCH(QString, face);
    QFETCH(int, points);
    QFETCH(bool, bold);
    QFETCH(bool, italic);
    QFETCH(QString, resolved);
    Window w;
    // Loads the font directly, so bold and italic are set without a dialog. The preview does not
    // follow by itself; applying the font on the next line has to come before the copy, since the
    // HTML must carry the preview's line height.
    QVERIFY(loadMeasuringFont(w.state.measuringFont, face, points, FontStyle{bold, italic, false, false}));
    w.window->applyMeasuringFontToPreview();
    // Covers characters that HTML must escape, two bytes outside ASCII and an empty second line.
    w.state.resultText = std::string("<a&b>\xA0\x80\r\n\r\n");
    w.state.conversionCompleted = true;
    w.window->updateEnabledState();
    w.click(ControlId::CopyTextButton);

    QVERIFY(w.state.measuringFace.has_value());
    const int lineHeight = w.state.measuringFace->table.lineHeight;
    QCOMPARE(w.window->previewEditor()->glyphs().lineHeight, lineHeight);
    // Holds both the name chosen and the family found for it, such as "Arial" and "Liberation
    // Sans". The size is in pixels, worked out from the points and the screen's resolution in the
    // same way as for the preview.
    const HtmlTextStyle style{face.toStdString(), resolved.toStdString(), emHeightPixels(points, screenDpiY()),
                              bold, italic, lineHeight};
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    QVERIFY(data != nullptr);
    QCOMPARE(data->data(QStringLiteral("text/html")), QByteArray::fromStdString(htmlPreFragment(w.state.resultText, style)));
    QCOMPARE(data->text(), QStringLiteral("<a&b>\u00A0\u20AC\r\n\r\n"));
  }

  // A selection copied with Ctrl+C or the context menu's "Kopieren" carries
  // the copy button's flavours, cut to the selection: the whole text selected
  // gives exactly what the button gives.
  void copiedSelectionHasTheButtonsFlavours() {
    Window w;
    QVERIFY(loadMeasuringFont(w.state.measuringFont, QStringLiteral("DejaVu Sans"), 9, FontStyle{}));
    w.window->applyMeasuringFontToPreview();
    w.state.resultText = std::string("#@ \xA0_\x80\r\n\r\n\xE4<&>\r\n");
    w.state.conversionCompleted = true;
    w.window->updateEnabledState();
    // The preview gets the very bytes of the result. The flavours can match the button's only if
    // both hold the same text.
    w.window->setPreviewText(w.state.resultText);
    QClipboard* clipboard = QGuiApplication::clipboard();
    // Collects the three flavours for one comparison. The Windows-1252 bytes are turned into hex
    // so that a failure prints something readable.
    auto flavours = [clipboard] {
      const QMimeData* data = clipboard->mimeData();
      return QStringList{data->text(), QString::fromLatin1(data->data(QStringLiteral("text/plain;charset=windows-1252")).toHex()),
                         data->html()};
    };
    w.click(ControlId::CopyTextButton);
    const QStringList fromButton = flavours();
    // Without this the button's own content would still be there, and the comparison after Ctrl+C
    // would pass even if the keys did nothing.
    clipboard->clear();

    PreviewEditor* preview = w.window->previewEditor();
    preview->setFocus();
    QTest::keyClick(preview, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(preview, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(flavours(), fromButton);

    // Part of it, through the context menu.
    preview->setSelection({0, 3}, {2, 1});
    // Armed before the menu event is sent, because the open menu keeps sendEvent from returning.
    // The timer fires inside the menu's own event loop, picks the entry and closes the menu.
    QTimer::singleShot(0, [] {
      QMenu* menu = nullptr;
      QTRY_VERIFY((menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) != nullptr);
      for (QAction* action : menu->actions()) {
        if (action->text() == QStringLiteral("Kopieren")) action->trigger();
      }
      // Triggering an action from code does not close the menu, so it is closed here to let
      // sendEvent return.
      menu->close();
    });
    QContextMenuEvent menuEvent(QContextMenuEvent::Keyboard, QPoint(10, 10), preview->mapToGlobal(QPoint(10, 10)));
    QApplication::sendEvent(preview, &menuEvent);
    const std::string part("\xA0_\x80\r\n\r\n\xE4");
    QCOMPARE(clipboard->mimeData()->data(QStringLiteral("text/plain;charset=windows-1252")),
             QByteArray::fromStdString(part));
    QCOMPARE(clipboard->text(), QStringLiteral("\u00A0_\u20AC\r\n\r\n\u00E4"));
    // The fragment is built from the part alone in the preview's current style, so a partial copy
    // has the same font and line height as a full one.
    QCOMPARE(clipboard->mimeData()->html(),
             QString::fromStdString(htmlPreFragment(part, preview->clipboardStyle())));
    QCOMPARE(QString::fromStdString(preview->clipboardStyle().chosenFamily), QStringLiteral("DejaVu Sans"));
    QCOMPARE(preview->clipboardStyle().lineHeight, w.state.measuringFace->table.lineHeight);
  }

  void presetsSetExactlyTheirControls_data() {
    QTest::addColumn<ControlId>("button");
    QTest::addColumn<int>("charset");
    QTest::addColumn<int>("blank");
    QTest::addColumn<QString>("face");
    QTest::addColumn<int>("points");
    QTest::newRow("SchuelerVZ") << ControlId::SchuelerVZPresetButton << 0 << 2 << "Tahoma" << 8;
    QTest::newRow("best result") << ControlId::BestResultPresetButton << 1 << 1 << "Arial" << 10;
  }

  void presetsSetExactlyTheirControls() {
    QFETCH(ControlId, button);
    QFETCH(int, charset);
    QFETCH(int, blank);
    QFETCH(QString, face);
    QFETCH(int, points);
    Window w;
    MainWindow& m = *w.window;
    // Each control starts at a value the preset has to change: 1 - charset is the other of the two
    // entries, blank 0 is used by neither preset, and trimming is off. A preset that skipped one
    // of them would fail.
    m.setComboSelection(m.charsetCombo(), 1 - charset);
    m.setComboSelection(m.blankCombo(), 0);
    m.setTrimChecked(false);
    m.setComboSelection(m.toneModeCombo(), 1);
    // From here on come the values around the preset: the face and size must be replaced, while
    // the two slider positions must survive it.
    w.state.fontChoice = FontChoice{QStringLiteral("Courier"), 17};
    m.setSliderPosition(m.sizeSlider(), 33);
    m.setSliderPosition(m.brightnessSlider(), 150);
    const QFont fontBefore = *w.state.measuringFont;
    // Made after the setup, so that it counts the click and what the click causes, not the changes
    // above.
    QSignalSpy events(&m, &MainWindow::controlEventRaised);

    w.click(button);
    QCOMPARE(events.count(), 1);  // the click; setting the controls raised none
    QCOMPARE(m.charsetCombo()->currentIndex(), charset);
    QCOMPARE(m.blankCombo()->currentIndex(), blank);
    QVERIFY(m.trimCheckBox()->isChecked());
    QCOMPARE(w.state.fontChoice.faceName, face);
    QCOMPARE(w.state.fontChoice.pointSize, points);
    QCOMPARE(m.sizeSlider()->value(), 33);
    QCOMPARE(m.brightnessSlider()->value(), 150);
    QCOMPARE(m.toneModeCombo()->currentIndex(), 1);  // presets leave the tone mode
    // The preset has changed the stored face and size by now, but the font in use follows only
    // when the chooser is confirmed.
    QCOMPARE(*w.state.measuringFont, fontBefore);
    QCOMPARE(m.previewEditor()->font(), fontBefore);
  }

  // Unlike the size label, this one shows the slider's position itself as a percentage, from 1 to
  // 200.
  void brightnessLabelAndReset() {
    Window w;
    MainWindow& m = *w.window;
    QSlider* slider = m.brightnessSlider();
    slider->setFocus();
    // Each key starts where the last one ended, so the order matters: Home reaches 1, Right makes
    // it 2, End reaches 200 and Left steps back to 199. Both ends of the range are checked on the
    // way.
    const std::pair<Qt::Key, QString> moves[] = {
        {Qt::Key_Home, "1%"}, {Qt::Key_Right, "2%"}, {Qt::Key_End, "200%"}, {Qt::Key_Left, "199%"},
    };
    for (const auto& [key, label] : moves) {
      QTest::keyClick(slider, key);
      QCOMPARE(m.brightnessValueLabel()->text(), label);
    }
    QSignalSpy events(&m, &MainWindow::controlEventRaised);
    w.click(ControlId::BrightnessResetButton);
    QCOMPARE(slider->value(), 100);
    QCOMPARE(m.brightnessValueLabel()->text(), QStringLiteral("100%"));
    // One event for the click alone: moving the slider from 199 to 100 updates the label without
    // raising an event of its own.
    QCOMPARE(events.count(), 1);
    w.click(ControlId::BrightnessResetButton);  // already at 100: nothing changes
    QCOMPARE(slider->value(), 100);
    QCOMPARE(m.brightnessValueLabel()->text(), QStringLiteral("100%"));
  }
};

// Supplies main(), which creates the application object and runs the slots. The .moc include after
// it is needed because a class with Q_OBJECT is defined in this source file and not in a header.
QTEST_MAIN(CommandHandlersTest)
#include "command_handlers_test.moc"
