// What the window keeps between runs (its size, the recent pictures) and the
// desktop keys that open the load dialog and end the program.
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QScreen>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "assets/assets.h"
#include "tests/ui/test_window.h"
#include "ui/main_window.h"
#include "ui/window_settings.h"

using namespace textoril;

namespace {

QString writePicture(const QTemporaryDir& dir, const QString& name) {
  QImage image(8, 6, QImage::Format_RGB32);
  image.fill(Qt::darkGray);
  const QString path = dir.filePath(name);
  if (!image.save(path, "PNG")) return {};
  return path;
}

QStringList numbered(int from, int to) {
  QStringList list;
  for (int i = from; i <= to; ++i) list << QStringLiteral("/b/%1.png").arg(i);
  return list;
}

}  // namespace

class WindowSettingsTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { initAssetResources(); }

  void recentListPutsTheNewestFirstOnceAndKeepsTen_data() {
    QTest::addColumn<QStringList>("before");
    QTest::addColumn<QString>("opened");
    QTest::addColumn<QStringList>("after");
    QTest::newRow("empty") << QStringList() << "/a.png" << QStringList({"/a.png"});
    QTest::newRow("again moves to the front")
        << QStringList({"/a.png", "/b.png", "/c.png"}) << "/c.png" << QStringList({"/c.png", "/a.png", "/b.png"});
    QTest::newRow("already first") << QStringList({"/a.png", "/b.png"}) << "/a.png"
                                   << QStringList({"/a.png", "/b.png"});
    QTest::newRow("the eleventh drops the oldest") << numbered(1, 10) << "/new.png"
                                                   << (QStringList({"/new.png"}) + numbered(1, 9));
    QTest::newRow("a name differing in case is another file")
        << QStringList({"/A.png"}) << "/a.png" << QStringList({"/a.png", "/A.png"});
  }
  void recentListPutsTheNewestFirstOnceAndKeepsTen() {
    QFETCH(QStringList, before);
    QFETCH(QString, opened);
    QFETCH(QStringList, after);
    QCOMPARE(withRecentPicture(before, opened), after);
  }

  // Written and read back as the next run reads them; a hand-edited file
  // with doubles and too many entries is cut to what the program keeps.
  void settingsSurviveTheFile() {
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("textoril.conf"));
    {
      QSettings settings(file, QSettings::IniFormat);
      QCOMPARE(readWindowSettings(settings).size, QSize());  // nothing kept yet
      writeWindowSettings(settings, WindowSettings{QSize(812, 700), true, {"/ä/ü.png", "/b.jpg"}});
    }
    {
      QSettings settings(file, QSettings::IniFormat);
      const WindowSettings kept = readWindowSettings(settings);
      QCOMPARE(kept.size, QSize(812, 700));
      QVERIFY(kept.maximised);
      QCOMPARE(kept.recentPictures, QStringList({"/ä/ü.png", "/b.jpg"}));
      settings.setValue(QStringLiteral("recent/pictures"), numbered(1, 12) + numbered(1, 3));
    }
    QSettings settings(file, QSettings::IniFormat);
    QCOMPARE(readWindowSettings(settings).recentPictures, numbered(1, 10));
  }

  // The kept size comes back, cut to the screen and never below 500 x 615;
  // the kept size of a maximised window is its size before.
  void keptSizeIsAppliedWithinItsBounds() {
    TestWindow w;
    const QSize screen = QGuiApplication::primaryScreen()->availableGeometry().size();
    w.window->applyWindowSettings(WindowSettings{QSize(700, 640), false, {}});
    QCOMPARE(w.window->size(), QSize(700, 640));
    QCOMPARE(w.window->windowSettings().size, QSize(700, 640));
    QVERIFY(!w.window->windowSettings().maximised);
    w.window->applyWindowSettings(WindowSettings{QSize(300, 100), false, {}});
    QCOMPARE(w.window->size(), QSize(500, 615));
    w.window->applyWindowSettings(WindowSettings{screen * 3, false, {}});
    QCOMPARE(w.window->size(), screen.expandedTo(QSize(500, 615)));
    w.window->applyWindowSettings(WindowSettings{QSize(640, 700), false, {}});
    w.window->showMaximized();
    QTRY_VERIFY(w.window->isMaximized());
    QVERIFY(w.window->windowSettings().maximised);
    QCOMPARE(w.window->windowSettings().size, QSize(640, 700));
  }

  // Ctrl+O opens the load dialog as the button does, offering the pictures
  // loaded before, newest first, without one deleted since; the list is
  // what the window keeps for the next run. A failed load is not listed.
  void loadDialogOffersTheRecentPicturesStillThere() {
    QTemporaryDir dir;
    const QString first = writePicture(dir, QStringLiteral("erstes.png"));
    const QString second = writePicture(dir, QStringLiteral("zweites Bild.png"));
    QVERIFY(!first.isEmpty() && !second.isEmpty());
    TestWindow w;
    w.window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(w.window.get()));
    w.dialogs.fileAnswers = {first, second, dir.filePath(QStringLiteral("fehlt.png")), QString()};
    for (int i = 0; i < 3; ++i) QTest::keyClick(w.window.get(), Qt::Key_O, Qt::ControlModifier);
    QCOMPARE(w.dialogs.fileRequests.size(), size_t{3});
    QCOMPARE(w.dialogs.fileRequests[0].recent, QStringList());
    QCOMPARE(w.dialogs.fileRequests[2].recent, QStringList({second, first}));
    QCOMPARE(w.dialogs.messages.size(), size_t{1});  // the missing file

    QVERIFY(QFile::remove(first));
    QTest::keyClick(w.window.get(), Qt::Key_O, Qt::ControlModifier);
    QCOMPARE(w.dialogs.fileRequests.size(), size_t{4});
    QCOMPARE(w.dialogs.fileRequests[3].recent, QStringList({second}));
    // The gone file is left out of what is offered, not forgotten: it may come back.
    QCOMPARE(w.window->windowSettings().recentPictures, QStringList({second, first}));
  }

  void ctrlQEndsTheProgram() {
    TestWindow w;
    w.window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(w.window.get()));
    QTest::keyClick(w.window.get(), Qt::Key_Q, Qt::ControlModifier);
    QVERIFY(!w.window->isVisible());
  }
};

QTEST_MAIN(WindowSettingsTest)
#include "window_settings_test.moc"
