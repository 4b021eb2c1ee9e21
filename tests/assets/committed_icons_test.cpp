// The icons compiled into the program and installed with it are the ones the
// generators draw today: each generator runs into a fresh folder and every
// committed file must match what it wrote (pixels for PNGs, text for SVG), so
// a changed drawing cannot ship with stale files.
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

class CommittedIconsTest : public QObject {
  Q_OBJECT

 private slots:
  void matchTheirGenerator_data() {
    QTest::addColumn<QString>("generator");
    QTest::addColumn<QString>("folder");
    QTest::addColumn<int>("expectedFiles");
    // Seven button icons at 1x and 2x; the program icon at eight sizes and as SVG.
    QTest::newRow("button icons") << TEXTORIL_MAKE_ICONS << TEXTORIL_SOURCE_DIR "/assets/icons" << 14;
    QTest::newRow("program icon") << TEXTORIL_MAKE_PROGRAM_ICON << TEXTORIL_SOURCE_DIR "/assets/program_icon" << 9;
  }

  void matchTheirGenerator() {
    QFETCH(QString, generator);
    QFETCH(QString, folder);
    QFETCH(int, expectedFiles);
    QTemporaryDir drawn;
    QProcess process;
    process.start(generator, {drawn.path()});
    QVERIFY(process.waitForFinished(60000));
    QCOMPARE(process.exitCode(), 0);

    const QStringList names = QDir(drawn.path()).entryList(QDir::Files, QDir::Name);
    QCOMPARE(names.size(), expectedFiles);
    QCOMPARE(QDir(folder).entryList(QDir::Files, QDir::Name), names);
    for (const QString& name : names) {
      const QString fresh = QDir(drawn.path()).filePath(name);
      const QString committed = QDir(folder).filePath(name);
      if (name.endsWith(".svg")) {
        QFile a(fresh), b(committed);
        QVERIFY(a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly));
        QVERIFY2(a.readAll() == b.readAll(), qPrintable(name + " differs from its drawing"));
      } else {
        const QImage a = QImage(fresh).convertToFormat(QImage::Format_ARGB32);
        const QImage b = QImage(committed).convertToFormat(QImage::Format_ARGB32);
        QVERIFY2(!a.isNull() && a == b, qPrintable(name + " differs from its drawing"));
      }
    }
  }
};

QTEST_GUILESS_MAIN(CommittedIconsTest)
#include "committed_icons_test.moc"
