// Dropping files onto the main window: one local picture loads exactly as the
// load command does; anything else is refused with a message and changes
// nothing; no drop is taken while a conversion runs.
#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QImage>
#include <QMimeData>
#include <QProcess>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <atomic>
#include <functional>
#include <future>
#include <memory>
#include <thread>

#include "assets/assets.h"
#include "tests/ui/test_window.h"
#include "ui/command_handlers.h"
#include "ui/main_window.h"
#include "ui/preview_editor.h"
#include "ui/picture_drop.h"
#include "ui/program_state.h"
#include "ui/progress_window.h"

using namespace textoril;

namespace {

QString writePicture(const QString& path, int width, int height) {
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(QColor(200, 60, 20));
  return image.save(path, "PNG") ? path : QString();
}

std::unique_ptr<QMimeData> uriList(const QList<QUrl>& urls) {
  auto data = std::make_unique<QMimeData>();
  data->setUrls(urls);
  return data;
}

struct DragAnswer {
  bool enterAccepted = false;
  bool dropAccepted = false;
  Qt::DropAction dropAction = Qt::IgnoreAction;
};

// A drag enters the window at `where`, moves, and drops there, as Qt hands a
// drop from another program to the window; then the queued load runs.
// Shift held: the proposed action is a move, as in a file manager.
DragAnswer dragAndDrop(QWidget* window, const QMimeData& data, QPoint where = {250, 300},
                       Qt::DropActions offered = Qt::CopyAction | Qt::MoveAction | Qt::LinkAction) {
  DragAnswer answer;
  QDragEnterEvent enter(where, offered, &data, Qt::LeftButton, Qt::ShiftModifier);
  QCoreApplication::sendEvent(window, &enter);
  answer.enterAccepted = enter.isAccepted();
  QDragMoveEvent move(where, offered, &data, Qt::LeftButton, Qt::ShiftModifier);
  QCoreApplication::sendEvent(window, &move);
  QDropEvent drop(where, offered, &data, Qt::LeftButton, Qt::ShiftModifier);
  QCoreApplication::sendEvent(window, &drop);
  answer.dropAccepted = drop.isAccepted();
  answer.dropAction = drop.dropAction();
  QCoreApplication::processEvents();
  return answer;
}

// Worker threads that wait for the test's go before they render.
struct GatedStarter {
  std::promise<void> go;
  std::shared_future<void> released = go.get_future().share();

  ThreadStarter starter() {
    return [this](int32_t, std::function<void()> body) {
      return std::thread([gate = released, body = std::move(body)] {
        gate.wait();
        body();
      });
    };
  }
};

}  // namespace

class PictureDropTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { initAssetResources(); }

  // Every case starts with a 9 x 4 picture loaded through the button.
  void dropOntoTheWindow_data() {
    QTest::addColumn<QString>("what");          // picture, webp, turned, broken, two, folder, remote, missing
    QTest::addColumn<bool>("loads");            // a load is attempted
    QTest::addColumn<int>("widthAfter");        // 0: no picture afterwards
    QTest::addColumn<QString>("message");       // empty: none

    QTest::newRow("one picture") << "picture" << true << 13 << QString();
    QTest::newRow("a WebP picture") << "webp" << true << 13 << QString();
    QTest::newRow("a phone photo on its side") << "turned" << true << 5 << QString();
    QTest::newRow("no picture inside") << "broken" << true << 0
                                       << pictureLoadFailedText("beschädigt (PNG: Datei endet zu früh)");
    QTest::newRow("file that is gone") << "missing" << true << 0 << pictureLoadFailedText("nicht vorhanden");
    QTest::newRow("two pictures") << "two" << false << 9 << QString(kDropOnlyOneFile);
    QTest::newRow("a folder") << "folder" << false << 9 << QString(kDropNoFolder);
    QTest::newRow("remote address") << "remote" << false << 9 << QString(kDropOnlyLocal);
  }

  void dropOntoTheWindow() {
    QFETCH(QString, what);
    QFETCH(bool, loads);
    QFETCH(int, widthAfter);
    QFETCH(QString, message);

    QTemporaryDir dir;
    const QString first = writePicture(dir.filePath("erstes.png"), 9, 4);
    QDir(dir.path()).mkdir("Ordner mit Bildern");
    const QString picture = writePicture(dir.filePath("Ordner mit Bildern/zweites Bild ä.png"), 13, 5);
    const QString broken = dir.filePath("kaputt.png");
    {
      QFile file(broken);
      QVERIFY(file.open(QIODevice::WriteOnly));
      file.write("\x89PNG\r\n\x1a\n and then nothing useful");
    }
    // The same picture as WebP (through the WebP encoder) and as a JPEG whose
    // EXIF orientation 6 turns it a quarter: 5 x 13 as it is meant to be seen.
    const QString webp = dir.filePath("Ordner mit Bildern/drittes.webp");
    const QString turned = dir.filePath("Ordner mit Bildern/IMG_0001.JPG");
    if (what == "webp") QCOMPARE(QProcess::execute("cwebp", {"-quiet", "-lossless", picture, "-o", webp}), 0);
    if (what == "turned") {
      QByteArray jpeg;
      QBuffer buffer(&jpeg);
      QVERIFY(buffer.open(QIODevice::WriteOnly));
      QImage image(13, 5, QImage::Format_RGB32);
      image.fill(QColor(200, 60, 20));
      QVERIFY(image.save(&buffer, "JPEG"));
      const QByteArray exif("\xFF\xE1\x00\x22" "Exif\0\0II\x2A\0\x08\0\0\0\x01\0\x12\x01\x03\0\x01\0\0\0\x06\0\0\0"
                            "\0\0\0\0", 36);
      jpeg.insert(2, exif);
      QFile file(turned);
      QVERIFY(file.open(QIODevice::WriteOnly));
      QCOMPARE(file.write(jpeg), jpeg.size());
    }
    QList<QUrl> urls;
    QString droppedPath;
    if (what == "picture") urls = {QUrl::fromLocalFile(droppedPath = picture)};
    if (what == "webp") urls = {QUrl::fromLocalFile(droppedPath = webp)};
    if (what == "turned") urls = {QUrl::fromLocalFile(droppedPath = turned)};
    if (what == "broken") urls = {QUrl::fromLocalFile(droppedPath = broken)};
    if (what == "missing") urls = {QUrl::fromLocalFile(droppedPath = dir.filePath("weg.png"))};
    if (what == "two") urls = {QUrl::fromLocalFile(picture), QUrl::fromLocalFile(first)};
    if (what == "folder") urls = {QUrl::fromLocalFile(dir.filePath("Ordner mit Bildern"))};
    if (what == "remote") urls = {QUrl(QStringLiteral("https://example.org/bild.png"))};

    TestWindow w;
    w.dialogs.fileAnswers.push_back(first);
    w.click(ControlId::LoadImageButton);
    QCOMPARE(w.state.sourceImage.width(), 9);
    w.window->setPreviewText(QStringLiteral("frühere Vorschau"));

    const auto data = uriList(urls);
    const DragAnswer answer = dragAndDrop(w.window.get(), *data);
    QVERIFY(answer.enterAccepted);
    QVERIFY(answer.dropAccepted);
    // Offered copy, move and link, the window takes a copy: never a move that
    // would let the file manager delete the file.
    QCOMPARE(answer.dropAction, Qt::CopyAction);

    QCOMPARE(w.state.sourceImage.width(), widthAfter);
    QCOMPARE(w.enabled(ControlId::CreateTextButton), widthAfter != 0);
    QCOMPARE(w.enabled(ControlId::AutoSizeButton), widthAfter != 0);
    QCOMPARE(w.state.lastPicturePath, loads ? droppedPath : first);
    if (message.isEmpty()) {
      QVERIFY(w.dialogs.messages.empty());
    } else {
      QCOMPARE(w.dialogs.messages.size(), size_t{1});
      QCOMPARE(w.dialogs.messages[0].title, QStringLiteral("Fehler"));
      QCOMPARE(w.dialogs.messages[0].text, message);
    }
    QCOMPARE(w.window->previewEditor()->toPlainText(), QStringLiteral("frühere Vorschau"));

    // The next dialog opens on the dropped file, as after the dialog itself.
    w.click(ControlId::LoadImageButton);
    const auto& request = w.dialogs.fileRequests.back();
    const QString expected = loads ? droppedPath : first;
    QCOMPARE(request.folder + "/" + request.name, expected);
  }

  // Drags without any file address, or that cannot be copied, are not taken.
  void dragsWithoutFilesAreNotTaken_data() {
    QTest::addColumn<bool>("withUrls");
    QTest::addColumn<int>("offered");
    QTest::newRow("plain text") << false << int(Qt::CopyAction);
    QTest::newRow("move only") << true << int(Qt::MoveAction);
  }

  void dragsWithoutFilesAreNotTaken() {
    QFETCH(bool, withUrls);
    QFETCH(int, offered);
    QTemporaryDir dir;
    const QString picture = writePicture(dir.filePath("bild.png"), 6, 6);
    QMimeData data;
    data.setText(picture);
    if (withUrls) data.setUrls({QUrl::fromLocalFile(picture)});
    TestWindow w;
    const DragAnswer answer = dragAndDrop(w.window.get(), data, {250, 300}, Qt::DropActions(offered));
    QVERIFY(!answer.enterAccepted);
    QVERIFY(!answer.dropAccepted);
    QVERIFY(w.state.sourceImage.empty());
    QVERIFY(w.state.lastPicturePath.isEmpty());
    QVERIFY(w.dialogs.messages.empty());
  }

  // Drops anywhere over the window reach it, the preview included: no child
  // claims them on the way up from the widget under the pointer.
  void everyPlaceOfTheWindowTakesDrops() {
    TestWindow w;
    for (const QPoint where : {QPoint(250, 300), QPoint(30, 35), QPoint(300, 75), QPoint(480, 590)}) {
      QWidget* target = w.window->childAt(where);
      while (target != nullptr && !target->acceptDrops()) target = target->parentWidget();
      if (target == nullptr) target = w.window.get();
      QVERIFY2(target == w.window.get(), qPrintable(QStringLiteral("claimed at %1,%2 by %3")
                                                         .arg(where.x())
                                                         .arg(where.y())
                                                         .arg(target->metaObject()->className())));
    }
  }

  // While the failure message of one drop is open, a second drop is not taken.
  void noDropWhileAMessageIsOpen() {
    QTemporaryDir dir;
    const QString picture = writePicture(dir.filePath("bild.png"), 8, 3);
    TestWindow w;
    const auto remote = uriList({QUrl(QStringLiteral("sftp://rechner/bild.png"))});
    const auto local = uriList({QUrl::fromLocalFile(picture)});
    DragAnswer during;
    bool dropped = false;
    w.dialogs.whileMessageShown = [&] {
      if (dropped) return;
      dropped = true;
      during = dragAndDrop(w.window.get(), *local);
    };
    dragAndDrop(w.window.get(), *remote);
    QCOMPARE(w.dialogs.messages.size(), size_t{1});
    QVERIFY(!during.enterAccepted);
    QVERIFY(!during.dropAccepted);
    QCoreApplication::processEvents();
    QVERIFY(w.state.sourceImage.empty());
    QVERIFY(w.state.lastPicturePath.isEmpty());
  }

  // "Open with" from a file manager: the files named on the command line,
  // relative to the working folder, load as one dropped file would.
  void picturesNamedOnTheCommandLine() {
    QTemporaryDir dir;
    writePicture(dir.filePath("Bild ä.png"), 7, 3);
    const QString previous = QDir::currentPath();
    QVERIFY(QDir::setCurrent(dir.path()));
    const QList<QUrl> one = picturesFromArguments({QStringLiteral("Bild ä.png")});
    const QList<QUrl> two = picturesFromArguments({QStringLiteral("Bild ä.png"), dir.filePath("Bild ä.png")});
    QVERIFY(QDir::setCurrent(previous));

    TestWindow w;
    openPictures(*w.window, one, PictureSource::commandLine);
    QCOMPARE(w.state.sourceImage.width(), 7);
    QCOMPARE(QFileInfo(w.state.lastPicturePath).canonicalFilePath(),
             QFileInfo(dir.filePath("Bild ä.png")).canonicalFilePath());
    QVERIFY(w.dialogs.messages.empty());

    // Refused in the words of opening, not of dropping; nothing changed.
    openPictures(*w.window, two, PictureSource::commandLine);
    QCOMPARE(w.state.sourceImage.width(), 7);
    QCOMPARE(w.dialogs.messages.size(), size_t{1});
    QCOMPARE(w.dialogs.messages[0].text, QStringLiteral("Bitte nur ein Bild auf einmal öffnen."));
  }

  void noDropWhileAConversionRuns() {
    QTemporaryDir dir;
    const QString first = writePicture(dir.filePath("erstes.png"), 40, 30);
    const QString second = writePicture(dir.filePath("zweites.png"), 11, 11);
    TestWindow w;
    w.dialogs.fileAnswers.push_back(first);
    w.click(ControlId::LoadImageButton);

    GatedStarter gate;
    w.state.pipeline = std::make_unique<ConversionPipeline>(2, gate.starter());
    bool sawRun = false;
    DragAnswer during;
    const auto data = uriList({QUrl::fromLocalFile(second)});
    QTimer::singleShot(0, [&] {
      sawRun = w.window->progressWindow().isVisible() && !w.window->isEnabled();
      during = dragAndDrop(w.window.get(), *data);
      gate.go.set_value();
    });
    w.click(ControlId::CreateTextButton);
    QCoreApplication::processEvents();

    QVERIFY(sawRun);
    QVERIFY(!during.enterAccepted);
    QVERIFY(!during.dropAccepted);
    QCOMPARE(w.state.sourceImage.width(), 40);
    QCOMPARE(w.state.lastPicturePath, first);
    QVERIFY(w.dialogs.messages.empty());
    QVERIFY(!w.state.resultText.empty());

    // Afterwards the same drop is taken again.
    QVERIFY(dragAndDrop(w.window.get(), *data).dropAccepted);
    QCOMPARE(w.state.sourceImage.width(), 11);
  }
};

QTEST_MAIN(PictureDropTest)
#include "picture_drop_test.moc"
