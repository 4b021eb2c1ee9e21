// "Speichern unter…": offered only with a result, the German dialog and its
// file types, files written whole or not at all, and the zoom has no say in
// what is written. That the bytes equal the batch tool's is checked beside
// the batch tool (tests/cli/convert_test.cpp).
#include <QAction>
#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <thread>

#include "tests/ui/test_window.h"
#include "ui/command_handlers.h"
#include "ui/conversion_command.h"
#include "ui/preview_editor.h"
#include "ui/save_command.h"

using namespace textoril;

namespace {

QByteArray readAll(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QByteArray resultOf(const TestWindow& w) {
  return QByteArray(w.state.resultText.data(), static_cast<qsizetype>(w.state.resultText.size()));
}

}  // namespace

class SaveCommandTest : public QObject {
  Q_OBJECT

 private:
  QTemporaryDir folder_;
  QString picture_;

  // A window with a converted picture.
  void convert(TestWindow& w) {
    w.dialogs.fileAnswers.push_back(picture_);
    w.click(ControlId::LoadImageButton);
    w.click(ControlId::CreateTextButton);
  }

 private slots:
  void initTestCase() {
    QVERIFY(folder_.isValid());
    QImage image(90, 60, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y) {
      for (int x = 0; x < image.width(); ++x) image.setPixel(x, y, qRgb(x * 2, y * 4, (x + y) % 256));
    }
    picture_ = folder_.filePath(QStringLiteral("Bild mit Namen.png"));
    QVERIFY(image.save(picture_, "PNG"));
  }

  void offeredOnlyWithAResult() {
    TestWindow w;
    QAction* save = w.window->saveAction();
    QVERIFY(!save->isEnabled());
    QCOMPARE(save->text(), QStringLiteral("Speichern unter\u2026"));
    QCOMPARE(save->shortcut(), QKeySequence(QKeySequence::Save));
    save->trigger();  // disabled: nothing asked
    saveResultCommand(*w.window);  // and the command itself does nothing without a result
    QVERIFY(w.dialogs.saveRequests.empty());

    convert(w);
    QVERIFY(!w.state.resultText.empty());
    QVERIFY(save->isEnabled());
  }

  // Ctrl+S anywhere in the window, once there is a result. (A window that
  // has just converted is not active on the offscreen platform, whose
  // progress window takes the activation with it; hence a result by hand.)
  void ctrlSSavesFromAnywhereInTheWindow() {
    TestWindow w;
    w.state.resultText = "#+.\r\n";
    w.state.conversionCompleted = true;
    w.window->updateEnabledState();
    QVERIFY(QTest::qWaitForWindowActive(w.window.get()));
    w.window->sizeSlider()->setFocus();
    QTest::keyClick(w.window->sizeSlider(), Qt::Key_S, Qt::ControlModifier);
    QCOMPARE(w.dialogs.saveRequests.size(), size_t{1});
  }

  void dialogIsGermanAndStartsBesideThePicture() {
    TestWindow w;
    convert(w);
    w.window->saveAction()->trigger();  // cancelled: nothing written, nothing said
    QCOMPARE(w.dialogs.saveRequests.size(), size_t{1});
    const ScriptedDialogs::SaveRequest& request = w.dialogs.saveRequests.front();
    QCOMPARE(request.title, QStringLiteral("Speichern unter"));
    QCOMPARE(request.filters,
             QStringList({"Textdatei (*.txt)", "HTML-Seite (*.html)", "PNG-Bild (*.png)"}));
    QCOMPARE(request.filterIndex, 0);
    QCOMPARE(request.folder, folder_.path());
    QCOMPARE(request.name, QStringLiteral("Bild mit Namen.txt"));
    QVERIFY(w.dialogs.messages.empty());
    QCOMPARE(QDir(folder_.path()).entryList(QDir::Files), QStringList({"Bild mit Namen.png"}));
  }

  // The typed name's extension chooses the file type, in any case; a name
  // without one gets the chosen type's; another extension keeps the chosen
  // type and the name as typed. Only that one file appears.
  void typedExtensionChoosesTheType_data() {
    QTest::addColumn<int>("chosenType");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("written");
    QTest::addColumn<QString>("kind");
    QTest::newRow("text list, .png name") << 0 << "bild.png" << "bild.png" << "png";
    QTest::newRow("PNG list, .html name") << 2 << "bild.html" << "bild.html" << "html";
    QTest::newRow("text list, upper-case .HTML") << 0 << "BILD.HTML" << "BILD.HTML" << "html";
    QTest::newRow("PNG list, .Txt name") << 2 << "bild.Txt" << "bild.Txt" << "text";
    QTest::newRow("text list, .htm name") << 0 << "bild.htm" << "bild.htm" << "html";
    QTest::newRow("page list, no extension") << 1 << "bild" << "bild.html" << "html";
    QTest::newRow("PNG list, other extension") << 2 << "bild.dat" << "bild.dat" << "png";
    QTest::newRow("text list, dotted name without extension") << 0 << "v1.2 bild" << "v1.2 bild" << "text";
    QTest::newRow("page list, name ending in a dot") << 1 << "bild." << "bild." << "html";
  }

  void typedExtensionChoosesTheType() {
    QFETCH(int, chosenType);
    QFETCH(QString, typed);
    QFETCH(QString, written);
    QFETCH(QString, kind);
    QTemporaryDir target;
    TestWindow w;
    convert(w);
    w.dialogs.saveAnswers.push_back({target.filePath(typed), chosenType});
    w.window->saveAction()->trigger();
    QVERIFY(w.dialogs.messages.empty());
    QCOMPARE(QDir(target.path()).entryList(QDir::Files | QDir::Hidden), QStringList{written});
    const QByteArray bytes = readAll(target.filePath(written));
    if (kind == QLatin1String("png")) {
      QVERIFY(bytes.startsWith("\x89PNG\r\n\x1a\n"));
    } else if (kind == QLatin1String("html")) {
      QVERIFY2(bytes.startsWith("<!DOCTYPE html>"), bytes.left(40).constData());
    } else {
      QCOMPARE(bytes, resultOf(w));
    }
    // Only a page or a PNG asks for its look.
    QCOMPARE(w.dialogs.lookRequests.size(), size_t{kind == QLatin1String("text") ? 0u : 1u});
  }

  // The text file is the result as copied; an older file is replaced whole.
  void textFileIsTheResultAndReplacesAnOlderOne() {
    TestWindow w;
    convert(w);
    const QString target = folder_.filePath(QStringLiteral("older.txt"));
    QFile older(target);
    QVERIFY(older.open(QIODevice::WriteOnly));
    older.write(QByteArray(100000, 'x'));
    older.close();
    w.dialogs.saveAnswers.push_back({target, 0});
    w.window->saveAction()->trigger();
    QVERIFY(w.dialogs.messages.empty());
    QCOMPARE(readAll(target), resultOf(w));
    QVERIFY(resultOf(w).endsWith("\r\n"));
  }

  // The same rules as the batch tool's outputs: a link's file replaced with
  // its mode, the link kept; a FIFO written, not replaced.
  void linksAndFifosAreWrittenWhereTheyLead() {
    TestWindow w;
    convert(w);
    QTemporaryDir place;
    const QString real = place.filePath(QStringLiteral("real.txt"));
    QFile old(real);
    QVERIFY(old.open(QIODevice::WriteOnly));
    old.write("old");
    old.close();
    QVERIFY(old.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    const QString link = place.filePath(QStringLiteral("link.txt"));
    QVERIFY(QFile::link(real, link));
    w.dialogs.saveAnswers.push_back({link, 0});
    w.window->saveAction()->trigger();
    QVERIFY(w.dialogs.messages.empty());
    QVERIFY(QFileInfo(link).isSymLink());
    QCOMPARE(readAll(real), resultOf(w));
    QCOMPARE(QFile::permissions(real), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser |
                                           QFileDevice::WriteUser);

    const QString fifo = place.filePath(QStringLiteral("fifo"));
    QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    // The read end is open before the window looks (it waits for no reader);
    // a thread takes the bytes as they come, as many as the result has.
    const int readEnd = ::open(QFile::encodeName(fifo).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    QVERIFY(readEnd >= 0);
    const qsizetype expected = resultOf(w).size();
    QByteArray received;
    std::thread reader([&] {
      const QDeadlineTimer deadline(20000);
      char buffer[65536];
      while (received.size() < expected && !deadline.hasExpired()) {
        pollfd ready{readEnd, POLLIN, 0};
        ::poll(&ready, 1, 20);
        const ssize_t got = ::read(readEnd, buffer, sizeof buffer);
        if (got > 0) received.append(buffer, got);
      }
    });
    w.dialogs.saveAnswers.push_back({fifo, 0});
    w.window->saveAction()->trigger();
    reader.join();
    ::close(readEnd);
    QVERIFY(w.dialogs.messages.empty());
    QCOMPARE(received, resultOf(w));
    QVERIFY(QFileInfo(fifo).exists() && !QFileInfo(fifo).isFile());
  }

  // Where the file cannot be written: a German error box that names the
  // cause, no file and no leftover of one, any file of that name untouched,
  // the result kept; a FIFO nobody reads does not hang the window.
  void failureChangesNothing_data() {
    QTest::addColumn<QString>("target");
    QTest::addColumn<int>("fileType");
    QTest::addColumn<QString>("cause");
    QTest::newRow("folder-missing") << QStringLiteral("no-such-folder/out.txt") << 0 << QStringLiteral("Ordner fehlt");
    QTest::newRow("name-is-a-folder") << QStringLiteral("a-folder") << 1 << QStringLiteral("ist ein Ordner");
    QTest::newRow("parent-is-a-file") << QStringLiteral("plain-file/out.png") << 2 << QStringLiteral("Ordner fehlt");
    QTest::newRow("write-protected") << QStringLiteral("protected.txt") << 0 << QStringLiteral("Schreibschutz");
    QTest::newRow("fifo-nobody-reads") << QStringLiteral("fifo") << 0 << QStringLiteral("niemand liest aus der Pipe");
  }

  void failureChangesNothing() {
    QFETCH(QString, target);
    QFETCH(int, fileType);
    QFETCH(QString, cause);
    QTemporaryDir place;
    QVERIFY(QDir(place.path()).mkdir(QStringLiteral("a-folder")));
    QFile plain(place.filePath(QStringLiteral("plain-file")));
    QVERIFY(plain.open(QIODevice::WriteOnly));
    plain.write("kept");
    plain.close();
    QFile protectedFile(place.filePath(QStringLiteral("protected.txt")));
    QVERIFY(protectedFile.open(QIODevice::WriteOnly));
    protectedFile.write("kept");
    protectedFile.close();
    QVERIFY(protectedFile.setPermissions(QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther));
    QCOMPARE(::mkfifo(QFile::encodeName(place.filePath(QStringLiteral("fifo"))).constData(), 0600), 0);
    const QStringList before = QDir(place.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);

    TestWindow w;
    convert(w);
    const QByteArray result = resultOf(w);
    w.dialogs.saveAnswers.push_back({place.filePath(target), fileType});
    w.window->saveAction()->trigger();

    QCOMPARE(w.dialogs.messages.size(), size_t{1});
    QCOMPARE(w.dialogs.messages.front().title, QStringLiteral("Fehler"));
    QCOMPARE(w.dialogs.messages.front().text, QStringLiteral("Die Datei kann nicht gespeichert werden:\r\n%1\r\n(%2)")
                                                  .arg(QDir::toNativeSeparators(place.filePath(target)), cause));
    QCOMPARE(QDir(place.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), before);
    QVERIFY(QDir(place.filePath(QStringLiteral("a-folder"))).isEmpty());
    QCOMPARE(readAll(place.filePath(QStringLiteral("plain-file"))), QByteArray("kept"));
    QCOMPARE(readAll(place.filePath(QStringLiteral("protected.txt"))), QByteArray("kept"));
    QCOMPARE(resultOf(w), result);
    QVERIFY(w.window->saveAction()->isEnabled());
  }

  // A page or PNG asks for its look, starting from the last one chosen; a
  // text file asks nothing; a cancelled look writes nothing.
  void pageAndPngAskForTheirLook() {
    TestWindow w;
    convert(w);
    const QString text = folder_.filePath(QStringLiteral("look.txt"));
    const QString page = folder_.filePath(QStringLiteral("look.html"));
    const QString png = folder_.filePath(QStringLiteral("look.png"));
    w.dialogs.saveAnswers.push_back({text, 0});
    w.window->saveAction()->trigger();
    QVERIFY(w.dialogs.lookRequests.empty());

    SaveLook dark;
    dark.darkBackground = true;
    dark.carryFont = false;
    w.dialogs.saveAnswers.push_back({page, 1});
    w.dialogs.lookAnswers.push_back(dark);
    w.window->saveAction()->trigger();
    QCOMPARE(w.dialogs.lookRequests.size(), size_t{1});
    QCOMPARE(w.dialogs.lookRequests[0].page, true);
    QCOMPARE(w.dialogs.lookRequests[0].preselected.carryFont, true);  // a page carries its font unless told not to
    QCOMPARE(w.dialogs.lookRequests[0].preselected.darkBackground, false);
    QVERIFY(readAll(page).contains("background: #000"));

    w.dialogs.saveAnswers.push_back({png, 2});
    w.dialogs.lookAnswers.push_back(std::nullopt);
    w.window->saveAction()->trigger();
    QCOMPARE(w.dialogs.lookRequests.size(), size_t{2});
    QCOMPARE(w.dialogs.lookRequests[1].page, false);
    QCOMPARE(w.dialogs.lookRequests[1].preselected.darkBackground, true);
    QVERIFY(!QFile::exists(png));
    QVERIFY(w.dialogs.messages.empty());
  }

  // A look that changes the text (a carried font, black) or shows the
  // picture's colours converts the result's picture anew: once another
  // picture is loaded, the save says so and writes nothing. A look that
  // needs only the text is still saved.
  void lookThatConvertsAnewNeedsTheResultsPicture() {
    TestWindow w;
    convert(w);
    const QByteArray result = resultOf(w);
    QImage other(30, 30, QImage::Format_RGB32);
    other.fill(Qt::black);
    const QString otherPicture = folder_.filePath(QStringLiteral("other.png"));
    QVERIFY(other.save(otherPicture, "PNG"));
    w.dialogs.fileAnswers.push_back(otherPicture);
    w.click(ControlId::LoadImageButton);

    const QString page = folder_.filePath(QStringLiteral("gone.html"));
    w.dialogs.saveAnswers.push_back({page, 1});  // the look dialog confirms: the font is carried
    w.window->saveAction()->trigger();
    QCOMPARE(w.dialogs.messages.size(), size_t{1});
    QVERIFY(w.dialogs.messages.front().text.contains(kSavePictureGoneText));
    QVERIFY(!QFile::exists(page));

    SaveLook colour;
    colour.colour = true;
    const QString png = folder_.filePath(QStringLiteral("kept-colour.png"));
    w.dialogs.saveAnswers.push_back({png, 2});
    w.dialogs.lookAnswers.push_back(colour);
    w.window->saveAction()->trigger();
    // The colours are the picture's, and the window keeps no grid of them after its run.
    QCOMPARE(w.dialogs.messages.size(), size_t{2});
    QVERIFY(w.dialogs.messages.back().text.contains(kSavePictureGoneText));
    QVERIFY(!QFile::exists(png));
    const QString plainPng = folder_.filePath(QStringLiteral("kept-plain.png"));
    w.dialogs.saveAnswers.push_back({plainPng, 2});
    w.dialogs.lookAnswers.push_back(SaveLook{});
    w.window->saveAction()->trigger();
    QCOMPARE(w.dialogs.messages.size(), size_t{2});
    QVERIFY(readAll(plainPng).startsWith("\x89PNG"));
    QCOMPARE(resultOf(w), result);
  }

  // Each file type, saved at 100 % and again with the preview zoomed: the same bytes.
  void zoomDoesNotChangeWhatIsSaved() {
    TestWindow w;
    convert(w);
    PreviewEditor& preview = *w.window->previewEditor();
    for (int fileType = 0; fileType < 3; ++fileType) {
      // Named as the dialog names them, with the type's extension.
      const QString suffix = QString::fromLatin1(saveFileTypes()[static_cast<size_t>(fileType)].suffix);
      const QString plain = folder_.filePath(QStringLiteral("plain-%1.%2").arg(fileType).arg(suffix));
      const QString zoomed = folder_.filePath(QStringLiteral("zoomed-%1.%2").arg(fileType).arg(suffix));
      preview.resetZoom();
      w.dialogs.saveAnswers.push_back({plain, fileType});
      w.window->saveAction()->trigger();
      preview.setZoom(3.0);
      w.dialogs.saveAnswers.push_back({zoomed, fileType});
      w.window->saveAction()->trigger();
      QVERIFY(!readAll(plain).isEmpty());
      QCOMPARE(readAll(zoomed), readAll(plain));
    }
    QVERIFY(readAll(folder_.filePath(QStringLiteral("plain-2.png"))).startsWith("\x89PNG"));
    QVERIFY(readAll(folder_.filePath(QStringLiteral("plain-1.html"))).contains("<title>Bild mit Namen.png</title>"));
    QVERIFY(w.dialogs.messages.empty());
  }
};

QTEST_MAIN(SaveCommandTest)
#include "save_command_test.moc"
