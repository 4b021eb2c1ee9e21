// textoril-convert as a whole program, side by side with the window: the same
// picture, font and settings give the same bytes as the window's result text;
// bad pictures, bad outputs and bad command lines end as promised.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <functional>
#include <future>
#include <optional>
#include <thread>

#include "assets/assets.h"
#include "engine/conversion_pipeline.h"
#include "engine/glyph_width_table.h"
#include "fonttext/measuring_font.h"
#include "fonttext/measuring_face.h"
#include "fonttext/windows1252.h"
#include "imageio/picture_loader.h"
#include "ui/command_handlers.h"
#include "ui/conversion_command.h"
#include "ui/dialogs.h"
#include "ui/main_window.h"
#include "ui/program_state.h"

using namespace textoril;

namespace {

// Answers the window's dialogs as a user who picks the given file and font
// and says Yes to the size question.
class AnsweringDialogs final : public Dialogs {
 public:
  QString file;
  std::optional<QFont> font;        // the font chooser's answer; empty: confirm the preselection
  QStringList errors;

  QString openFileName(QWidget*, const QString&, const QString&, const QString&, const QString&) override {
    return file;
  }
  std::optional<QFont> chooseFont(QWidget*, const QFont& preselected) override {
    return font ? font : std::optional<QFont>(preselected);
  }
  void showError(QWidget*, const QString&, const QString& text) override { errors << text; }
  bool askYesNo(QWidget*, const QString&, const QString&) override { return true; }
};

// What the window is set to before create-text is pressed.
struct WindowSetup {
  enum class Preset { none, schuelerVZ, best };
  Preset preset = Preset::none;
  std::optional<QFont> chosenFont;  // confirmed in the font chooser
  int size = 50;
  bool autoSize = false;
  int brightness = 100;
  int charset = 1;
  int blank = 0;
  bool trim = true;
};

}  // namespace

Q_DECLARE_METATYPE(WindowSetup)

namespace {

struct Outcome {
  int exitCode = -1;
  bool crashed = false;
  QByteArray out;
  QByteArray err;
};

Outcome runTool(const QStringList& arguments, const QString& workingFolder = {}) {
  QProcess process;
  if (!workingFolder.isEmpty()) process.setWorkingDirectory(workingFolder);
  process.start(QStringLiteral(TEXTORIL_CONVERT_PATH), arguments);
  Outcome outcome;
  if (!process.waitForFinished(120000)) return outcome;
  outcome.crashed = process.exitStatus() != QProcess::NormalExit;
  outcome.exitCode = process.exitCode();
  outcome.out = process.readAllStandardOutput();
  outcome.err = process.readAllStandardError();
  return outcome;
}

QByteArray readAll(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Smooth ramps, hard edges and a white band on the right, so trimming,
// every brightness band and the resize all have something to do.
QImage testPattern(int width, int height, QImage::Format format) {
  QImage image(width, height, format);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const int r = x * 255 / std::max(width - 1, 1);
      const int g = y * 255 / std::max(height - 1, 1);
      const int b = static_cast<int>(127.5 + 127.5 * std::sin(x * 0.31 + y * 0.17));
      const int alpha = (x / 8 + y / 8) % 3 == 0 ? 40 : 255;
      image.setPixelColor(x, y, QColor(r, g, b, alpha));
    }
  }
  QPainter painter(&image);
  painter.fillRect(width * 4 / 5, 0, width - width * 4 / 5, height, Qt::white);
  painter.fillRect(width / 4, height / 3, width / 6, height / 4, Qt::black);
  return image;
}

}  // namespace

class ConvertTest : public QObject {
  Q_OBJECT

 private:
  QTemporaryDir folder_;
  QString png_, jpeg_, bmp_, alphaPng_, garbage_;

  QString path(const QString& name) const { return folder_.filePath(name); }

  // The window's result text for the picture and setup, through its own commands.
  QByteArray windowResult(const QString& picture, const WindowSetup& setup) {
    ProgramState state;
    prepareProgramState(state);
    AnsweringDialogs dialogs;
    MainWindow window(state, dialogs);
    window.show();
    dialogs.file = picture;
    loadPictureCommand(window);
    if (!dialogs.errors.isEmpty()) return {};
    if (setup.preset != WindowSetup::Preset::none) {
      if (setup.preset == WindowSetup::Preset::schuelerVZ) schuelerVZPresetCommand(window);
      if (setup.preset == WindowSetup::Preset::best) bestResultPresetCommand(window);
      chooseFontCommand(window);  // the preset's font takes effect once the chooser is confirmed
    }
    if (setup.chosenFont) {
      dialogs.font = setup.chosenFont;
      chooseFontCommand(window);
    }
    if (setup.preset == WindowSetup::Preset::none) {
      window.setComboSelection(window.charsetCombo(), setup.charset);
      window.setComboSelection(window.blankCombo(), setup.blank);
      window.setTrimChecked(setup.trim);
    }
    window.setSliderPosition(window.sizeSlider(), setup.size);
    if (setup.autoSize) autoSizeCommand(window);
    window.setSliderPosition(window.brightnessSlider(), setup.brightness);
    runConversion(window);
    return QByteArray(state.resultText.data(), static_cast<qsizetype>(state.resultText.size()));
  }

 private slots:
  void initTestCase() {
    initAssetResources();
    QVERIFY(folder_.isValid());
    png_ = path("pattern.png");
    jpeg_ = path("photo.jpg");
    bmp_ = path("small.bmp");
    alphaPng_ = path("alpha.png");
    garbage_ = path("garbage.png");
    QVERIFY(testPattern(173, 97, QImage::Format_RGB32).save(png_, "PNG"));
    QVERIFY(testPattern(320, 240, QImage::Format_RGB32).save(jpeg_, "JPEG", 85));
    QVERIFY(testPattern(23, 11, QImage::Format_RGB32).save(bmp_, "BMP"));
    QVERIFY(testPattern(150, 120, QImage::Format_ARGB32).save(alphaPng_, "PNG"));
    QFile garbage(garbage_);
    QVERIFY(garbage.open(QIODevice::WriteOnly));
    garbage.write("\x89PNG\r\n\x1a\n but then nothing a decoder could use");
  }

  void sameBytesAsTheWindow_data() {
    QTest::addColumn<QString>("picture");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<WindowSetup>("setup");

    QTest::newRow("defaults") << png_ << QStringList{} << WindowSetup{};
    {
      WindowSetup s;
      s.size = 100;
      s.brightness = 150;
      s.charset = 0;
      s.blank = 2;
      QTest::newRow("full-size-letters-underscore-bright")
          << png_ << QStringList{"--size", "100", "--brightness", "150", "--charset", "letters", "--blank",
                                 "underscore"}
          << s;
    }
    {
      WindowSetup s;
      s.size = 37;
      s.brightness = 45;
      s.blank = 1;
      s.trim = false;
      QTest::newRow("jpeg-dark-nbsp-untrimmed")
          << jpeg_ << QStringList{"--size=37", "--brightness=45", "--blank=nbsp", "--no-trim"} << s;
    }
    {
      WindowSetup s;
      s.preset = WindowSetup::Preset::schuelerVZ;
      QTest::newRow("schuelervz-preset") << jpeg_ << QStringList{"--preset", "schuelervz"} << s;
    }
    {
      WindowSetup s;
      s.preset = WindowSetup::Preset::best;
      s.size = 80;
      // Written after the size: the preset still comes first and leaves the slider alone.
      QTest::newRow("best-preset-arial-10") << png_ << QStringList{"--size", "80", "--preset", "best"} << s;
    }
    {
      WindowSetup s;
      QFont font(QStringLiteral("DejaVu Sans"));
      font.setPointSize(12);
      font.setBold(true);
      font.setItalic(true);
      s.chosenFont = font;
      s.size = 64;
      QTest::newRow("bold-italic-12pt")
          << jpeg_ << QStringList{"--font", "DejaVu Sans", "--points", "12", "--bold", "--italic", "--size", "64"}
          << s;
    }
    {
      WindowSetup s;
      QFont font(QStringLiteral("Liberation Mono"));
      font.setPointSize(9);
      s.chosenFont = font;
      s.size = 100;
      QTest::newRow("monospace-bmp-unscaled")
          << bmp_ << QStringList{"--font", "Liberation Mono", "--points", "9", "--size", "100"} << s;
    }
    {
      WindowSetup s;
      s.autoSize = true;
      QTest::newRow("auto-size") << jpeg_ << QStringList{"--auto-size"} << s;
    }
    {
      WindowSetup s;
      s.brightness = 200;
      s.size = 90;
      QTest::newRow("transparent-png-three-workers")
          << alphaPng_ << QStringList{"--workers", "3", "--brightness", "200", "--size", "90"} << s;
    }
  }

  void sameBytesAsTheWindow() {
    QFETCH(QString, picture);
    QFETCH(QStringList, arguments);
    QFETCH(WindowSetup, setup);
    const QByteArray expected = windowResult(picture, setup);
    QVERIFY(!expected.isEmpty());
    QVERIFY(expected.endsWith("\r\n"));

    const Outcome tool = runTool(arguments << picture);
    QCOMPARE(tool.crashed, false);
    QCOMPARE(tool.err, QByteArray());
    QCOMPARE(tool.exitCode, 0);
    QCOMPARE(tool.out.size(), expected.size());
    QVERIFY(tool.out == expected);
  }

  void utf8CarriesTheSameCharacters() {
    const QStringList arguments{"--blank", "nbsp", "--no-trim", "--size", "40", jpeg_};
    const Outcome eightBit = runTool(arguments);
    const Outcome utf8 = runTool(QStringList{"--utf8"} + arguments);
    QCOMPARE(eightBit.exitCode, 0);
    QCOMPARE(utf8.exitCode, 0);
    QVERIFY(eightBit.out.contains('\xA0'));  // a character that differs between the two encodings
    QCOMPARE(QString::fromUtf8(utf8.out), decodeWindows1252(std::string_view(eightBit.out.data(), eightBit.out.size())));
    QVERIFY(utf8.out.contains("\xC2\xA0"));
  }

  void glyphWidthsAreTheWindowsTable() {
    ProgramState state;
    prepareProgramState(state);
    AnsweringDialogs dialogs;
    MainWindow window(state, dialogs);
    QFont chosen(QStringLiteral("DejaVu Serif"));
    chosen.setPointSize(11);
    chosen.setBold(true);
    dialogs.font = chosen;
    chooseFontCommand(window);
    // Both sides take the pixel height from the platform's resolution; on the
    // offscreen platform that is 96 dpi, so 11 points are 15 pixels for both.
    QCOMPARE(screenDpiY(), 96.0);
    QCOMPARE(state.measuringFont->pixelSize(), emHeightPixels(11, 96.0));
    QVERIFY(state.measuringFace.has_value());
    const GlyphWidthTable table = state.measuringFace->table;

    const Outcome tool = runTool({"--glyph-widths", "--font", "DejaVu Serif", "--points", "11", "--bold"});
    QCOMPARE(tool.exitCode, 0);
    QCOMPARE(tool.err, QByteArray());
    const QList<QByteArray> lines = tool.out.split('\n');
    QCOMPARE(lines.size(), 260);  // 256 codes, three totals, and the empty rest after the last line end
    QCOMPARE(lines.last(), QByteArray());
    // Exact decimals of the sub-pixel advances: read back, each is the
    // window's advance to the last unit.
    auto pixelsOf = [](const QByteArray& number) {
      bool ok = false;
      const double value = number.toDouble(&ok);
      return ok ? value * kAdvanceUnitsPerPixel : -1.0;
    };
    int fractional = 0;
    for (int code = 0; code < 256; ++code) {
      const QList<QByteArray> fields = lines[code].split(' ');
      QCOMPARE(fields.size(), 2);
      QCOMPARE(fields[0], QByteArray::number(code));
      QCOMPARE(pixelsOf(fields[1]), static_cast<double>(table.advanceWidth[code]));
      if (table.advanceWidth[code] % kAdvanceUnitsPerPixel != 0) ++fractional;
    }
    QVERIFY(fractional > 0);  // DejaVu Serif under slight hinting: unhinted advances
    QVERIFY(lines[256].startsWith("maxAdvance "));
    QCOMPARE(pixelsOf(lines[256].mid(11)), static_cast<double>(table.maxAdvance));
    QCOMPARE(lines[257], "lineHeight " + QByteArray::number(table.lineHeight));
    QVERIFY(lines[258].startsWith("cellAspect "));
    // Printed so that it reads back as the very same single-precision number.
    QCOMPARE(lines[258].mid(11).toFloat(), table.cellAspect);
  }

  void badPictureIsReportedAndTheOthersStillConverted() {
    const QString missing = path("no-such-picture.png");
    const Outcome first = runTool({"--size", "30", png_});
    const Outcome second = runTool({"--size", "30", bmp_});
    QCOMPARE(first.exitCode, 0);
    QCOMPARE(second.exitCode, 0);

    const Outcome all = runTool({"--size", "30", png_, garbage_, missing, bmp_});
    QCOMPARE(all.crashed, false);
    QCOMPARE(all.exitCode, 1);
    QCOMPARE(all.out, first.out + second.out);
    QCOMPARE(all.err, ("Das Bild kann nicht geladen werden: " + garbage_ + "\nDas Bild kann nicht geladen werden: " +
                       missing + "\n")
                          .toUtf8());
  }

  void outputFolderGetsOneTextPerPicture() {
    const QString out = path("texts/nested");  // made by the tool
    const Outcome all = runTool({"--output-dir", out, "--size", "30", png_, garbage_, jpeg_});
    QCOMPARE(all.exitCode, 1);
    QCOMPARE(all.out, QByteArray());
    QCOMPARE(all.err, ("Das Bild kann nicht geladen werden: " + garbage_ + "\n").toUtf8());
    QCOMPARE(QDir(out).entryList(QDir::Files | QDir::Hidden), (QStringList{"pattern.txt", "photo.txt"}));
    QCOMPARE(readAll(out + "/pattern.txt"), runTool({"--size", "30", png_}).out);
    QCOMPARE(readAll(out + "/photo.txt"), runTool({"--size", "30", jpeg_}).out);
  }

  void singleOutputFileIsWholeOrAbsent() {
    const QString target = path("single.txt");
    QFile old(target);
    QVERIFY(old.open(QIODevice::WriteOnly));
    old.write("older text that must be replaced whole");
    old.close();
    Outcome written = runTool({"-o", target, bmp_});
    QCOMPARE(written.exitCode, 0);
    QCOMPARE(written.out, QByteArray());
    QCOMPARE(readAll(target), runTool({bmp_}).out);

    // Where the file cannot be written nothing is left, not even a beginning.
    const QString blocked = path("blocked");
    QVERIFY(QDir().mkpath(blocked + "/is-a-folder.txt"));
    written = runTool({"-o", blocked + "/is-a-folder.txt", bmp_});
    QCOMPARE(written.exitCode, 1);
    QVERIFY(written.err.startsWith("Die Ausgabe kann nicht geschrieben werden: " + (blocked + "/is-a-folder.txt").toUtf8()));
    QCOMPARE(written.err.count('\n'), 1);
    QCOMPARE(QDir(blocked).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             QStringList{"is-a-folder.txt"});

    written = runTool({"-o", path("missing-folder/x.txt"), bmp_});
    QCOMPARE(written.exitCode, 1);
    QCOMPARE(written.err.count('\n'), 1);
    QVERIFY(!QFileInfo::exists(path("missing-folder")));
  }

  void badCommandLinesTouchNothing_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("size-out-of-range") << QStringList{"--size", "5", "x.png"};
    QTest::newRow("unknown-option") << QStringList{"--colour", "x.png"};
    QTest::newRow("no-picture") << QStringList{"--size", "20"};
    QTest::newRow("two-pictures-one-file") << QStringList{"-o", "one.txt", "a.png", "b.png"};
    QTest::newRow("bad-value-after-output-dir") << QStringList{"--output-dir", "made", "--charset", "runes", "a.png"};
  }

  void badCommandLinesTouchNothing() {
    QFETCH(QStringList, arguments);
    QTemporaryDir empty;
    const Outcome tool = runTool(arguments, empty.path());
    QCOMPARE(tool.exitCode, 2);
    QCOMPARE(tool.out, QByteArray());
    const QList<QByteArray> lines = tool.err.split('\n');
    QCOMPARE(lines.size(), 3);  // the reason, the usage line, nothing after the last line end
    QVERIFY(lines[0].startsWith("textoril-convert: "));
    QVERIFY(lines[1].startsWith("Aufruf: textoril-convert"));
    QVERIFY(QDir(empty.path()).isEmpty());
  }

  void helpAndVersionGoToStandardOutput() {
    const Outcome help = runTool({"--help"});
    QCOMPARE(help.exitCode, 0);
    QCOMPARE(help.err, QByteArray());
    for (const char* option : {"--font", "--points", "--bold", "--italic", "--size", "--auto-size", "--brightness",
                               "--charset", "--blank", "--no-trim", "--preset", "--workers", "--glyph-widths",
                               "--utf8", "--output-dir", "--version"}) {
      QVERIFY2(help.out.contains(option), option);
    }
    const Outcome version = runTool({"--version"});
    QCOMPARE(version.exitCode, 0);
    QVERIFY(version.out.startsWith("textoril-convert "));
  }

  // Ctrl+C while the text goes to a reader that has stalled (a full pipe):
  // the tool stops writing and ends with 130 instead of waiting for the reader.
  void interruptEndsABlockedWrite() {
    const QByteArray whole = runTool({"--size", "100", jpeg_, png_}).out;
    int pipeEnds[2];
    QCOMPARE(::pipe(pipeEnds), 0);
    const QByteArray errorPath = path("interrupted.err").toLocal8Bit();
    const QByteArray program = TEXTORIL_CONVERT_PATH;
    const QByteArray jpeg = jpeg_.toLocal8Bit();
    const QByteArray png = png_.toLocal8Bit();
    const pid_t child = ::fork();
    if (child == 0) {
      ::dup2(pipeEnds[1], STDOUT_FILENO);
      ::close(pipeEnds[0]);
      ::close(pipeEnds[1]);
      const int err = ::open(errorPath.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      ::dup2(err, STDERR_FILENO);
      const char* argv[] = {program.constData(), "--size", "100", jpeg.constData(), png.constData(), nullptr};
      ::execv(program.constData(), const_cast<char* const*>(argv));
      ::_exit(127);
    }
    QVERIFY(child > 0);
    ::close(pipeEnds[1]);
    // Wait until the pipe is full: the tool is then blocked in its write.
    const int capacity = ::fcntl(pipeEnds[0], F_GETPIPE_SZ);
    int queued = 0;
    for (int attempt = 0; attempt < 6000 && queued < capacity; ++attempt) {
      ::ioctl(pipeEnds[0], FIONREAD, &queued);
      if (queued < capacity) QTest::qWait(10);
    }
    QCOMPARE(queued, capacity);
    QVERIFY(whole.size() > capacity);
    ::kill(child, SIGINT);

    // The tool must end while the pipe is still full: nobody reads it yet.
    int status = 0;
    pid_t ended = 0;
    for (int attempt = 0; attempt < 1000 && ended == 0; ++attempt) {
      ended = ::waitpid(child, &status, WNOHANG);
      if (ended == 0) QTest::qWait(10);
    }
    if (ended == 0) {
      ::kill(child, SIGKILL);
      ::waitpid(child, &status, 0);
      QFAIL("still blocked in its write 10 s after Ctrl+C");
    }
    QCOMPARE(ended, child);
    QByteArray received;
    char buffer[65536];
    for (ssize_t got; (got = ::read(pipeEnds[0], buffer, sizeof buffer)) > 0;) received.append(buffer, got);
    ::close(pipeEnds[0]);
    QVERIFY(WIFEXITED(status));
    QCOMPARE(WEXITSTATUS(status), 130);
    QCOMPARE(readAll(path("interrupted.err")), QByteArray("Abgebrochen.\n"));
    QVERIFY(received.size() < whole.size());
    QVERIFY(whole.startsWith(received));
  }

  // The run stops between rows once its poll says so, and gives no text. The
  // workers are held at their start until the poll has answered, so the cancel
  // is seen before the first row however fast the machine is.
  void cancelledRunGivesNoText() {
    Picture picture;
    QVERIFY(loadPicture(jpeg_.toStdString(), picture));
    std::promise<void> polled;
    std::shared_future<void> gate = polled.get_future().share();
    ConversionPipeline pipeline(2, [gate](int32_t, std::function<void()> body) {
      return std::thread([gate, body = std::move(body)] {
        gate.wait();
        body();
      });
    });
    const std::optional<MeasuringFace> font = openMeasuringFace({"Tahoma", 8, false, false, kStandardLogicalDpi});
    QVERIFY(font.has_value());
    const GlyphWidthTable table = font->table;
    const ConversionSettings settings = conversionSettings(ConversionControls{}, picture.width());
    const ImageView view{picture.data(), picture.width(), picture.height(), picture.stride(), picture.bitsPerPixel()};
    QCOMPARE(pipeline.prepare(view, settings, table.cellAspect), PrepareStatus::ok);
    QVERIFY(pipeline.captureGrid(true));
    QCOMPARE(pipeline.grid().width, 80);

    std::string text = "stale";
    int polls = 0;
    const RunOutcome outcome = pipeline.runToEnd(table, settings, text, [&](int32_t) {
      if (polls++ == 0) polled.set_value();
      return false;
    }, std::chrono::milliseconds(20));
    QCOMPARE(outcome, RunOutcome::cancelled);
    QVERIFY(text.empty());
    QVERIFY(polls >= 1);
  }
};

QTEST_MAIN(ConvertTest)
#include "convert_test.moc"
