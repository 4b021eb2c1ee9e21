// The window and the batch tool give the same bytes: for every tone mode the
// window's text is textoril-convert's for the same options, and each file
// "Speichern unter…" writes (text, HTML page, PNG) is the file the batch tool
// writes with -o, --html and --png.
#include <QComboBox>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <optional>

#include "assets/assets.h"
#include "engine/conversion_controls.h"
#include "tests/ui/test_window.h"
#include "ui/main_window.h"
#include "ui/program_state.h"

using namespace textoril;

namespace {

// A photo-like picture: shaded background, a dark disc with a hard edge, thin
// lines and some lettering, so the shape layout has edges to follow. Written
// by Qt's PNG writer.
QString writePhoto(const QTemporaryDir& dir) {
  QImage image(200, 140, QImage::Format_RGB32);
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      const int v = 70 + x * 150 / image.width() + ((x / 6 + y / 4) % 2) * 10;
      image.setPixel(x, y, qRgb(v, v - 20, v + 10));
    }
  }
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setBrush(QColor(20, 25, 30));
  painter.setPen(Qt::NoPen);
  painter.drawEllipse(QPointF(60, 70), 38, 38);
  painter.setPen(QPen(QColor(250, 250, 240), 2));
  for (int i = 0; i < 5; ++i) painter.drawLine(110 + i * 14, 10, 130 + i * 10, 130);
  painter.setFont(QFont(QStringLiteral("DejaVu Sans"), 20, QFont::Bold));
  painter.setPen(Qt::black);
  painter.drawText(QPointF(105, 80), QStringLiteral("Ab"));
  painter.end();
  const QString path = dir.filePath(QStringLiteral("foto.png"));
  return image.save(path, "PNG") ? path : QString();
}

// The tool's standard output; nothing when it failed.
std::optional<QByteArray> runBatch(const QStringList& arguments) {
  QProcess tool;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  tool.setProcessEnvironment(environment);
  tool.start(QStringLiteral(TEXTORIL_CONVERT_PATH), arguments);
  if (!tool.waitForFinished(60000) || tool.exitStatus() != QProcess::NormalExit || tool.exitCode() != 0) {
    qWarning() << "textoril-convert" << arguments << "failed:" << tool.readAllStandardError();
    return std::nullopt;
  }
  return tool.readAllStandardOutput();
}

QByteArray contents(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

}  // namespace

class WindowMatchesBatchTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { initAssetResources(); }

  void everyToneModeAndSavedFileIsTheBatchToolsBytes_data() {
    QTest::addColumn<int>("toneMode");  // the list's row
    QTest::addColumn<QString>("ramp");  // the batch tool's word for it
    QTest::addColumn<QString>("face");  // empty: the window's start-up font
    QTest::addColumn<int>("points");
    QTest::addColumn<int>("blank");     // the blank list's row
    struct Row {
      const char* name;
      ToneMode mode;
      const char* ramp;
    };
    for (const Row& row : {Row{"fixed", ToneMode::fixedRamp, "fixed"}, Row{"font ink", ToneMode::fontInk, "font"},
                           Row{"shapes", ToneMode::shapes, "shape"}}) {
      // The start-up font (a bitmap strike at this size) with spaces, and an
      // outline font with underscores for blanks.
      QTest::addRow("%s, Tahoma 8", row.name) << static_cast<int>(row.mode) << row.ramp << QString() << 8 << 0;
      QTest::addRow("%s, DejaVu Sans 9, underscores", row.name)
          << static_cast<int>(row.mode) << row.ramp << QStringLiteral("DejaVu Sans") << 9 << 2;
    }
  }

  void everyToneModeAndSavedFileIsTheBatchToolsBytes() {
    QFETCH(int, toneMode);
    QFETCH(QString, ramp);
    QFETCH(QString, face);
    QFETCH(int, points);
    QFETCH(int, blank);
    QTemporaryDir dir;
    const QString picture = writePhoto(dir);
    QVERIFY(!picture.isEmpty());

    TestWindow w;
    if (!face.isEmpty()) {
      QFont font(face);
      font.setPointSize(points);
      w.dialogs.fontAnswers.push_back(font);
      w.click(ControlId::ChooseFontButton);
      QVERIFY(w.dialogs.messages.empty());
    }
    const QString family = face.isEmpty() ? w.state.fontChoice.faceName : face;
    w.window->setComboSelection(w.window->blankCombo(), blank);
    w.window->setComboSelection(w.window->toneModeCombo(), toneMode);
    QCOMPARE(w.window->conversionControls().toneMode, static_cast<ToneMode>(toneMode));
    w.dialogs.fileAnswers.push_back(picture);
    w.click(ControlId::LoadImageButton);
    w.click(ControlId::CreateTextButton);
    QVERIFY(w.dialogs.messages.empty());
    QVERIFY(!w.state.resultText.empty());

    const QStringList options = {QStringLiteral("--font"),  family,
                                 QStringLiteral("--points"), QString::number(points),
                                 QStringLiteral("--blank"),  QStringList{"space", "nbsp", "underscore"}[blank],
                                 QStringLiteral("--ramp"),   ramp};
    const QByteArray text = runBatch(options + QStringList{picture}).value_or(QByteArray());
    QVERIFY(!text.isEmpty());
    QCOMPARE(QByteArray::fromStdString(w.state.resultText), text);

    // The three files, saved through Ctrl+S's action, against the batch tool's.
    const QString batchPage = dir.filePath(QStringLiteral("batch.html"));
    const QString batchPng = dir.filePath(QStringLiteral("batch.png"));
    QVERIFY(runBatch(options + QStringList{"--html", "-o", batchPage, "--png", batchPng, picture}).has_value());
    const struct {
      int filterIndex;
      const char* name;
      QByteArray expected;
    } files[] = {{0, "fenster.txt", text}, {1, "fenster.html", contents(batchPage)}, {2, "fenster.png", contents(batchPng)}};
    for (const auto& file : files) {
      QVERIFY2(!file.expected.isEmpty(), file.name);
      const QString saved = dir.filePath(QString::fromLatin1(file.name));
      w.dialogs.saveAnswers.push_back({saved, file.filterIndex});
      QVERIFY(w.window->saveAction()->isEnabled());
      w.window->saveAction()->trigger();
      QVERIFY(w.dialogs.messages.empty());
      QVERIFY2(contents(saved) == file.expected, file.name);
    }
  }
};

QTEST_MAIN(WindowMatchesBatchTest)
#include "window_matches_batch_test.moc"
