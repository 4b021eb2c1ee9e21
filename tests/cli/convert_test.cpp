// textoril-convert as a whole program, side by side with the window: the same
// picture, font and settings give the same bytes as the window's result text;
// bad pictures, bad outputs and bad command lines end as promised.
#include <QAction>
#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QMimeData>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTransform>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cmath>
#include <functional>
#include <future>
#include <optional>
#include <thread>
#include <utility>

#include "assets/assets.h"
#include "engine/conversion_pipeline.h"
#include "engine/glyph_width_table.h"
#include "engine/shape_kernels.h"
#include "fonttext/measuring_face.h"
#include "fonttext/measuring_font.h"
#include "ui/windows1252_text.h"
#include "imageio/picture_loader.h"
#include "ui/command_handlers.h"
#include "ui/conversion_command.h"
#include "ui/dialogs.h"
#include "ui/main_window.h"
#include "ui/program_state.h"
#include "ui/save_command.h"

using namespace textoril;

namespace {

// Answers the window's dialogs as a user who picks the given file and font
// and says Yes to the size question.
class AnsweringDialogs final : public Dialogs {
 public:
  QString file;
  std::optional<QFont> font;        // the font chooser's answer; empty: confirm the preselection
  QStringList errors;

  QString openFileName(QWidget*, const QString&, const QString&, const QString&, const QString&,
                       const QStringList&) override {
    return file;
  }
  SaveChoice save;  // the save dialog's answer
  SaveChoice saveFileName(QWidget*, const QString&, const QStringList&, int, const QString&,
                          const QString&) override {
    return save;
  }
  SaveLook look;  // the save-look dialog's answer
  std::optional<SaveLook> chooseSaveLook(QWidget*, bool, const SaveLook&) override { return look; }
  std::optional<QFont> chooseFont(QWidget*, const QFont& preselected) override {
    return font ? font : std::optional<QFont>(preselected);
  }
  void showError(QWidget*, const QString&, const QString& text) override { errors << text; }
  QStringList notices;
  void showNotice(QWidget*, const QString&, const QString& text) override { notices << text; }
  bool askYesNo(QWidget*, const QString&, const QString&) override { return true; }
};

// The batch tool's --ramp words, in the order of the window's tone-mode list.
constexpr const char* kRampWords[] = {"fixed", "font", "shape"};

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
  int toneMode = 0;  // the tone-mode list's item; presets leave it
};

}  // namespace

Q_DECLARE_METATYPE(WindowSetup)
Q_DECLARE_METATYPE(SaveLook)

namespace {

struct Outcome {
  int exitCode = -1;
  bool crashed = false;
  QByteArray out;
  QByteArray err;
};

Outcome runTool(const QStringList& arguments, const QString& workingFolder = {},
                const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment()) {
  QProcess process;
  process.setProcessEnvironment(environment);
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

Outcome runToolWithInput(const QStringList& arguments, const QByteArray& input) {
  QProcess process;
  process.start(QStringLiteral(TEXTORIL_CONVERT_PATH), arguments);
  Outcome outcome;
  if (!process.waitForStarted(120000)) return outcome;
  process.write(input);
  process.closeWriteChannel();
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

// A decimal in px as 1/65536 px, only when it is exact and written shortest:
// digits, and a fraction without trailing zeros when there is one.
std::optional<int64_t> exactUnits(const QByteArray& text) {
  const qsizetype dot = text.indexOf('.');
  const QByteArray whole = dot < 0 ? text : text.left(dot);
  const QByteArray fraction = dot < 0 ? QByteArray() : text.mid(dot + 1);
  if (whole.isEmpty() || (dot >= 0 && (fraction.isEmpty() || fraction.endsWith('0')))) return std::nullopt;
  bool ok = false;
  int64_t units = whole.toLongLong(&ok) * kAdvanceUnitsPerPixel;
  if (!ok) return std::nullopt;
  // fraction / 10^n x 65536 must be whole: 65536 = 2^16, so n <= 16 digits.
  if (fraction.size() > 16) return std::nullopt;
  __int128 numerator = 0;
  __int128 power = 1;
  for (const char digit : fraction) {
    if (digit < '0' || digit > '9') return std::nullopt;
    numerator = numerator * 10 + (digit - '0');
    power *= 10;
  }
  numerator *= kAdvanceUnitsPerPixel;
  if (numerator % power != 0) return std::nullopt;
  return units + static_cast<int64_t>(numerator / power);
}

// One colour all over, to see ink (or none) in the drawn text.
QImage plainPicture(int width, int height, QColor colour) {
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(colour);
  return image;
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
  QString png_, jpeg_, bmp_, alphaPng_, garbage_, largeJpeg_, turnedLargeJpeg_, cutLargeJpeg_, largePng_, cutLargePng_;

  QString path(const QString& name) const { return folder_.filePath(name); }

  // A copy of the JPEG at `from` that says it is stored on its side (EXIF
  // orientation 6): APP1 right after the start marker, "Exif\0\0", then a
  // little-endian block whose one entry is Orientation (0x0112), SHORT, 1 value: 6.
  static bool writeTurnedCopy(const QString& from, const QString& to) {
    QFile stored(from);
    if (!stored.open(QIODevice::ReadOnly)) return false;
    QByteArray bytes = stored.readAll();
    const QByteArray exif = QByteArray("Exif\0\0II\x2A\0\x08\0\0\0\x01\0\x12\x01\x03\0\x01\0\0\0\x06\0\0\0"
                                       "\0\0\0\0", 32);
    QByteArray segment("\xFF\xE1", 2);
    segment.append(static_cast<char>((exif.size() + 2) >> 8)).append(static_cast<char>((exif.size() + 2) & 0xFF));
    bytes.insert(2, segment + exif);
    QFile out(to);
    return out.open(QIODevice::WriteOnly) && out.write(bytes) == bytes.size();
  }

  // The window's result text for the picture and setup, through its own
  // commands; `afterwards` then sees the window with its result.
  QByteArray windowResult(const QString& picture, const WindowSetup& setup,
                          const std::function<void(MainWindow&, AnsweringDialogs&)>& afterwards = {}) {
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
    window.setComboSelection(window.toneModeCombo(), setup.toneMode);
    runConversion(window);
    if (afterwards) afterwards(window, dialogs);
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
    // Several 2 MiB blocks of rows: the tool gives the upright one's rows back
    // behind the resize as they stream in; the turned one loads whole.
    largeJpeg_ = path("large.jpg");
    turnedLargeJpeg_ = path("large-turned.jpg");
    QVERIFY(testPattern(1800, 1400, QImage::Format_RGB32).save(largeJpeg_, "JPEG", 90));
    QVERIFY(writeTurnedCopy(largeJpeg_, turnedLargeJpeg_));
    // The tool keeps only a ring of the rows of a picture it reads as it is
    // decoded: one that ends early, and a PNG, must still give the window's bytes.
    cutLargeJpeg_ = path("large-cut.jpg");
    largePng_ = path("large.png");
    QVERIFY(testPattern(1300, 1700, QImage::Format_RGB32).save(largePng_, "PNG"));
    cutLargePng_ = path("large-cut.png");
    for (const auto& [from, to] : {std::pair{largeJpeg_, cutLargeJpeg_}, std::pair{largePng_, cutLargePng_}}) {
      QFile whole(from);
      QVERIFY(whole.open(QIODevice::ReadOnly));
      const QByteArray bytes = whole.readAll();
      QFile cut(to);
      QVERIFY(cut.open(QIODevice::WriteOnly));
      cut.write(bytes.left(bytes.size() * 11 / 20));
    }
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
    for (const int workers : {1, 3}) {
      const QStringList arguments{"--workers", QString::number(workers)};
      QTest::newRow(qPrintable(QStringLiteral("large-jpeg-streamed-%1-workers").arg(workers)))
          << largeJpeg_ << arguments << WindowSetup{};
      QTest::newRow(qPrintable(QStringLiteral("large-jpeg-turned-%1-workers").arg(workers)))
          << turnedLargeJpeg_ << arguments << WindowSetup{};
      QTest::newRow(qPrintable(QStringLiteral("large-jpeg-cut-short-%1-workers").arg(workers)))
          << cutLargeJpeg_ << arguments << WindowSetup{};
      QTest::newRow(qPrintable(QStringLiteral("large-png-streamed-%1-workers").arg(workers)))
          << largePng_ << arguments << WindowSetup{};
      QTest::newRow(qPrintable(QStringLiteral("large-png-cut-short-%1-workers").arg(workers)))
          << cutLargePng_ << arguments << WindowSetup{};
      // Shape lines laid out as the rows come (at the default size the block
      // is the picture itself), whole pictures, and decodes that end early.
      WindowSetup shapes;
      shapes.toneMode = 2;
      const QStringList shapeArguments = arguments + QStringList{"--ramp", "shape"};
      QTest::newRow(qPrintable(QStringLiteral("large-jpeg-shapes-streamed-%1-workers").arg(workers)))
          << largeJpeg_ << shapeArguments << shapes;
      QTest::newRow(qPrintable(QStringLiteral("large-jpeg-turned-shapes-%1-workers").arg(workers)))
          << turnedLargeJpeg_ << shapeArguments << shapes;
      QTest::newRow(qPrintable(QStringLiteral("large-jpeg-cut-short-shapes-%1-workers").arg(workers)))
          << cutLargeJpeg_ << shapeArguments << shapes;
      QTest::newRow(qPrintable(QStringLiteral("large-png-cut-short-shapes-%1-workers").arg(workers)))
          << cutLargePng_ << shapeArguments << shapes;
    }
    {
      // Many old rows to each new one, on more threads than the machine may have.
      WindowSetup s;
      s.size = 10;
      QTest::newRow("large-jpeg-smallest-4-workers")
          << largeJpeg_ << QStringList{"--workers", "4", "--size", "10"} << s;
    }
  }

  void sameBytesAsTheWindowForEveryToneMode_data() {
    QTest::addColumn<QString>("picture");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<WindowSetup>("setup");
    // Each mode with the defaults, then with the choices the measured ramp
    // and the shape layout's glyphs depend on (character set, blank,
    // trimming, a preset's font, a bold face with strikes of its own).
    for (const auto& [mode, word] : {std::pair{0, "fixed"}, std::pair{1, "font"}, std::pair{2, "shape"}}) {
      const QByteArray name(word);
      WindowSetup defaults;
      defaults.toneMode = mode;
      QTest::newRow(name + "-defaults") << png_ << QStringList{"--ramp", word} << defaults;
      WindowSetup letters = defaults;
      letters.charset = 0;
      letters.blank = 2;
      letters.trim = false;
      letters.size = 80;
      QTest::newRow(name + "-letters-underscore-untrimmed")
          << jpeg_
          << QStringList{"--charset", "letters", "--blank", "underscore", "--no-trim", "--size", "80", "--ramp", word}
          << letters;
      WindowSetup best = defaults;
      best.preset = WindowSetup::Preset::best;
      best.brightness = 130;
      QTest::newRow(name + "-best-preset-bright")
          << jpeg_ << QStringList{"--preset", "best", "--brightness", "130", "--ramp", word} << best;
      WindowSetup bold = defaults;
      QFont font(QStringLiteral("Tahoma"));
      font.setPointSize(8);
      font.setBold(true);
      bold.chosenFont = font;
      bold.blank = 1;
      QTest::newRow(name + "-tahoma-bold-nbsp")
          << alphaPng_ << QStringList{"--font", "Tahoma", "--points", "8", "--bold", "--blank", "nbsp", "--ramp", word}
          << bold;
    }
  }

  void sameBytesAsTheWindowForEveryToneMode() { sameBytesAsTheWindow(); }

  // The window's saved file in each file type against the batch tool's file
  // for the same options: text (-o), page (--html -o) and drawing (--png), in
  // each tone mode; pages and drawings also in colour and on black, pages
  // with the font carried (converted anew with its table) and named only.
  void savedFilesAreTheBatchTools_data() {
    QTest::addColumn<int>("fileType");  // the save dialog's type list
    QTest::addColumn<QStringList>("toolOutput");
    QTest::addColumn<int>("toneMode");
    QTest::addColumn<SaveLook>("look");  // the save's look dialog
    const auto look = [](bool colour, bool dark, bool carry) {
      SaveLook chosen;
      chosen.colour = colour;
      chosen.darkBackground = dark;
      chosen.carryFont = carry;
      return chosen;
    };
    const QStringList png{"-o", path("ignored.txt"), "--png"};
    for (const int mode : {0, 1, 2}) {
      const QByteArray suffix = QByteArray("-") + kRampWords[mode];
      QTest::newRow("text" + suffix) << 0 << QStringList{"-o"} << mode << SaveLook{};
      QTest::newRow("html" + suffix) << 1 << QStringList{"--html", "-o"} << mode << SaveLook{};
      QTest::newRow("png" + suffix) << 2 << png << mode << SaveLook{};
      QTest::newRow("html-colour-on-black" + suffix)
          << 1 << QStringList{"--color", "--background", "black", "--html", "-o"} << mode << look(true, true, true);
      QTest::newRow("html-named-font-colour" + suffix)
          << 1 << QStringList{"--no-embed", "--color", "--html", "-o"} << mode << look(true, false, false);
      QTest::newRow("png-colour" + suffix) << 2 << QStringList{"--color"} + png << mode << look(true, false, true);
      QTest::newRow("png-on-black" + suffix)
          << 2 << QStringList{"--background", "black"} + png << mode << look(false, true, true);
    }
    QTest::newRow("html-named-font-on-black-fixed")
        << 1 << QStringList{"--no-embed", "--background", "black", "--html", "-o"} << 0 << look(false, true, false);
    QTest::newRow("png-colour-on-black-font")
        << 2 << QStringList{"--color", "--background", "black"} + png << 1 << look(true, true, false);
  }

  void savedFilesAreTheBatchTools() {
    QFETCH(int, fileType);
    QFETCH(QStringList, toolOutput);
    QFETCH(int, toneMode);
    QFETCH(SaveLook, look);
    WindowSetup setup;
    setup.toneMode = toneMode;
    setup.blank = 1;
    setup.size = 70;
    // Named as the dialog names it, with the type's extension.
    const QString saved = path(QStringLiteral("saved-%1.%2")
                                   .arg(QString::fromLatin1(QTest::currentDataTag()),
                                        QString::fromLatin1(saveFileTypes()[static_cast<size_t>(fileType)].suffix)));
    QStringList errors, notices;
    QByteArray shown, afterSave;
    shown = windowResult(jpeg_, setup, [&](MainWindow& window, AnsweringDialogs& dialogs) {
      dialogs.save = Dialogs::SaveChoice{saved, fileType};
      dialogs.look = look;
      window.saveAction()->trigger();
      errors = dialogs.errors;
      notices = dialogs.notices;
      afterSave = QByteArray(window.state().resultText.data(), static_cast<qsizetype>(window.state().resultText.size()));
    });
    QCOMPARE(errors, QStringList());
    QCOMPARE(notices, QStringList());
    QCOMPARE(afterSave, shown);  // a text made anew for the file leaves the window's alone
    const QByteArray windowFile = readAll(saved);
    QVERIFY(!windowFile.isEmpty());

    const QString toolFile = path(QStringLiteral("tool-%1").arg(QTest::currentDataTag()));
    const Outcome tool = runTool(QStringList{"--blank", "nbsp", "--size", "70", "--ramp", kRampWords[toneMode]}
                                 << toolOutput << toolFile << jpeg_);
    QCOMPARE(tool.exitCode, 0);
    QCOMPARE(tool.err, QByteArray());
    const QByteArray expected = readAll(toolFile);
    QCOMPARE(windowFile.size(), expected.size());
    QVERIFY(windowFile == expected);
    if (fileType == 1) {
      QCOMPARE(windowFile.contains("@font-face"), look.carryFont);
      QCOMPARE(windowFile.contains("<span style=\"background-image:linear-gradient("), look.colour);
      QCOMPARE(windowFile.contains("background: #000"), look.darkBackground);
    }
  }

  // The font's repertoire: the window's clipboard (plain text and HTML) and
  // each saved file against the batch tool, in each tone mode. The window
  // offers no fixed ramp here: choosing it is choosing the font's ink, as the
  // tool takes the font ramp when no --ramp is given.
  void fontCharsetIsTheBatchToolsEverywhere_data() {
    QTest::addColumn<int>("toneMode");
    QTest::addColumn<QStringList>("ramp");
    QTest::newRow("fixed-becomes-font") << 0 << QStringList{};
    QTest::newRow("font") << 1 << QStringList{"--ramp", "font"};
    QTest::newRow("shape") << 2 << QStringList{"--ramp", "shape"};
  }

  // The window in DejaVu Sans 9 with every character of the font.
  static WindowSetup dejaVuRepertoireSetup() {
    WindowSetup setup;
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPointSize(9);
    setup.chosenFont = font;
    setup.charset = 2;
    return setup;
  }

  void fontCharsetIsTheBatchToolsEverywhere() {
    QFETCH(int, toneMode);
    QFETCH(QStringList, ramp);
    WindowSetup setup = dejaVuRepertoireSetup();
    setup.toneMode = toneMode;
    setup.size = 70;
    const QStringList options = QStringList{"--font", "DejaVu Sans", "--points", "9", "--charset", "font", "--size",
                                            "70"} + ramp;
    const QString tag = QString::fromLatin1(QTest::currentDataTag());
    // Named as the dialog names it, with the type's extension.
    const auto savedName = [&](int type) {
      return path(QStringLiteral("font-saved-%1-%2.%3")
                      .arg(tag)
                      .arg(type)
                      .arg(QString::fromLatin1(saveFileTypes()[static_cast<size_t>(type)].suffix)));
    };
    QString plain, html;
    int shownMode = -1;
    QStringList errors;
    windowResult(jpeg_, setup, [&](MainWindow& window, AnsweringDialogs& dialogs) {
      shownMode = window.toneModeCombo()->currentIndex();
      copyResultCommand(window);
      plain = QGuiApplication::clipboard()->text();
      html = QGuiApplication::clipboard()->mimeData()->html();
      for (int type = 0; type < 3; ++type) {
        dialogs.save = Dialogs::SaveChoice{savedName(type), type};
        dialogs.look = SaveLook{};
        window.saveAction()->trigger();
      }
      errors = dialogs.errors;
    });
    QCOMPARE(errors, QStringList());
    QCOMPARE(shownMode, toneMode == 0 ? 1 : toneMode);

    const Outcome text = runTool(options + QStringList{jpeg_});
    QCOMPARE(text.exitCode, 0);
    QCOMPARE(text.err, QByteArray());
    QCOMPARE(plain.toUtf8(), text.out);
    // The clipboard's <pre> is the one of the page that names its font.
    const Outcome page = runTool(options + QStringList{"--html", "--no-embed", jpeg_});
    QCOMPARE(page.exitCode, 0);
    QVERIFY(html.startsWith(QStringLiteral("<pre ")));
    QVERIFY(QString::fromUtf8(page.out).contains(html));

    const QStringList fileOptions[] = {{"-o"}, {"--html", "-o"}, {"-o", path("ignored.txt"), "--png"}};
    for (int type = 0; type < 3; ++type) {
      const QString toolFile = path(QStringLiteral("font-tool-%1-%2").arg(tag).arg(type));
      const Outcome tool = runTool(options + fileOptions[type] + QStringList{toolFile, jpeg_});
      QCOMPARE(tool.exitCode, 0);
      const QByteArray windowFile = readAll(savedName(type));
      QVERIFY(!windowFile.isEmpty());
      QVERIFY2(windowFile == readAll(toolFile), qPrintable(QStringLiteral("file type %1").arg(type)));
    }
    QCOMPARE(readAll(savedName(0)), text.out);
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

  // The font's repertoire from pictures read as they are decoded: the tool
  // sizes the first one's ring of rows before the repertoire is measured.
  void fontCharsetStreamedIsTheWindows_data() {
    QTest::addColumn<QString>("picture");
    QTest::addColumn<int>("size");
    QTest::addColumn<QStringList>("arguments");
    for (const QString& workers : {QStringLiteral("1"), QStringLiteral("3")}) {
      const QStringList arguments{"--workers", workers};
      QTest::newRow(qPrintable("large-jpeg-" + workers)) << largeJpeg_ << 50 << arguments;
      QTest::newRow(qPrintable("large-jpeg-cut-short-" + workers)) << cutLargeJpeg_ << 50 << arguments;
      QTest::newRow(qPrintable("large-png-cut-short-" + workers)) << cutLargePng_ << 50 << arguments;
      QTest::newRow(qPrintable("large-jpeg-smallest-nbsp-" + workers))
          << largeJpeg_ << 10 << arguments + QStringList{"--blank", "nbsp"};
    }
    QTest::newRow("large-jpeg-underscore-full-size") << largeJpeg_ << 100 << QStringList{"--blank", "underscore"};
  }

  void fontCharsetStreamedIsTheWindows() {
    QFETCH(QString, picture);
    QFETCH(int, size);
    QFETCH(QStringList, arguments);
    WindowSetup setup = dejaVuRepertoireSetup();
    setup.toneMode = 1;
    setup.size = size;
    setup.blank = arguments.contains("nbsp") ? 1 : arguments.contains("underscore") ? 2 : 0;
    QString plain;
    windowResult(picture, setup, [&](MainWindow& window, AnsweringDialogs&) {
      copyResultCommand(window);
      plain = QGuiApplication::clipboard()->text();
    });
    QVERIFY(!plain.isEmpty());
    const Outcome tool = runTool(QStringList{"--font", "DejaVu Sans", "--points", "9", "--charset", "font", "--size",
                                             QString::number(size)} +
                                 arguments + QStringList{picture});
    QCOMPARE(tool.exitCode, 0);
    QCOMPARE(tool.err, QByteArray());
    QVERIFY(plain.toUtf8() == tool.out);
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

  // The printed table is the window's, each advance written as the shortest
  // decimal that is exactly its 1/65536 px value.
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
    QCOMPARE(lines.size(), 261);  // the unit, 256 codes, three totals, the empty rest after the last line end
    QCOMPARE(lines.first(), QByteArray("unit 1/65536 px"));
    QCOMPARE(lines.last(), QByteArray());
    bool someFraction = false;
    for (int code = 0; code < 256; ++code) {
      const QList<QByteArray> fields = lines[code + 1].split(' ');
      QCOMPARE(fields.size(), 2);
      QCOMPARE(fields[0].toInt(), code);
      QCOMPARE(exactUnits(fields[1]), std::optional<int64_t>(table.advanceWidth[code]));
      someFraction = someFraction || fields[1].contains('.');
    }
    QVERIFY(someFraction);  // DejaVu lays out at sub-pixel advances under the default hinting
    QCOMPARE(exactUnits(lines[257].mid(11)), std::optional<int64_t>(table.maxAdvance));
    QCOMPARE(lines[258], "lineHeight " + QByteArray::number(table.lineHeight));
    QVERIFY(lines[259].startsWith("cellAspect "));
    // Printed so that it reads back as the very same single-precision number.
    QCOMPARE(lines[259].mid(11).toFloat(), table.cellAspect);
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
    QCOMPARE(all.err, ("Das Bild kann nicht geladen werden: " + garbage_ +
                       ": beschädigt (PNG: Datei endet zu früh)\nDas Bild kann nicht geladen werden: " + missing +
                       ": nicht vorhanden\n")
                          .toUtf8());
  }

  void outputFolderGetsOneTextPerPicture() {
    const QString out = path("texts/nested");  // made by the tool
    const Outcome all = runTool({"--output-dir", out, "--size", "30", png_, garbage_, jpeg_});
    QCOMPARE(all.exitCode, 1);
    QCOMPARE(all.out, QByteArray());
    QCOMPARE(all.err, ("Das Bild kann nicht geladen werden: " + garbage_ + ": beschädigt (PNG: Datei endet zu früh)\n").toUtf8());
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

  // An output that cannot be written says why, in the program's own words.
  void outputFailuresSayWhy() {
    const QString folder = path("in-the-way.txt");
    QVERIFY(QDir().mkpath(folder));
    const QString missing = path("no-folder/x.txt");
    const QString missingPng = path("no-folder/x.png");
    struct Case {
      QStringList arguments;
      bool toFullDisk;  // standard output is a device that is always full
      QString error;
    };
    const Case cases[] = {
        {{"-o", folder, bmp_}, false, "Die Ausgabe kann nicht geschrieben werden: " + folder + " (ist ein Ordner)\n"},
        {{"-o", missing, bmp_}, false, "Die Ausgabe kann nicht geschrieben werden: " + missing + " (Ordner fehlt)\n"},
        {{bmp_}, true, QStringLiteral("Die Ausgabe kann nicht geschrieben werden: Standardausgabe (Datentr\u00E4ger voll)\n")},
        {{"--png", missingPng, bmp_}, false,
         "Das PNG kann nicht geschrieben werden: " + missingPng + " (Ordner fehlt)\n"},
    };
    for (const Case& c : cases) {
      QProcess process;
      if (c.toFullDisk) process.setStandardOutputFile(QStringLiteral("/dev/full"));
      process.start(QStringLiteral(TEXTORIL_CONVERT_PATH), c.arguments);
      QVERIFY(process.waitForFinished(120000));
      QCOMPARE(process.exitStatus(), QProcess::NormalExit);
      QCOMPARE(process.exitCode(), 1);
      QCOMPARE(QString::fromUtf8(process.readAllStandardError()), c.error);
    }
    QVERIFY(!QFileInfo::exists(path("no-folder")));
  }

  // A picture that cannot be loaded says why, after the program's own sentence;
  // the others still convert and the exit code is 1.
  void loadFailuresSayWhy() {
    const QString folder = path("a-folder.png");
    QVERIFY(QDir().mkpath(folder));
    const QString hostile = QStringLiteral(TEXTORIL_PICTURE_SEEDS "/../hostile/tga-32767-square-header.tga");
    const QString tooLarge = QStringLiteral(TEXTORIL_PICTURE_SEEDS "/../bad/png-40000-square-header.png");
    const QString unknown = path("notes.jpg");
    {
      QFile file(unknown);
      QVERIFY(file.open(QIODevice::WriteOnly));
      file.write("just some words");
    }
    const struct {
      QString picture;
      QString reason;
    } cases[] = {
        {garbage_, QStringLiteral("besch\u00E4digt (PNG: Datei endet zu fr\u00FCh)")},
        {hostile, QStringLiteral("besch\u00E4digt (TGA: zu wenig Bilddaten f\u00FCr 32767 \u00D7 32767 Pixel)")},
        {tooLarge, QStringLiteral("zu gro\u00DF (40000 \u00D7 40000 Pixel, h\u00F6chstens 32767 Pixel je Seite)")},
        {unknown, QStringLiteral("kein bekanntes Bildformat")},
        {path("not-there.png"), QStringLiteral("nicht vorhanden")},
        {folder, QStringLiteral("ist ein Ordner")},
    };
    for (const auto& c : cases) {
      const Outcome outcome = runTool({"--size", "30", c.picture, bmp_});
      QCOMPARE(outcome.exitCode, 1);
      QCOMPARE(outcome.out, runTool({"--size", "30", bmp_}).out);
      QCOMPARE(QString::fromUtf8(outcome.err), "Das Bild kann nicht geladen werden: " + c.picture + ": " + c.reason + "\n");
    }
  }

  void badCommandLinesTouchNothing_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("size-out-of-range") << QStringList{"--size", "5", "x.png"};
    QTest::newRow("unknown-option") << QStringList{"--colour", "x.png"};
    QTest::newRow("no-picture") << QStringList{"--size", "20"};
    QTest::newRow("two-pictures-one-file") << QStringList{"-o", "one.txt", "a.png", "b.png"};
    QTest::newRow("bad-value-after-output-dir") << QStringList{"--output-dir", "made", "--charset", "runes", "a.png"};
    QTest::newRow("width-and-size") << QStringList{"--width", "40", "--size", "20", "--png", "x.png", "a.png"};
    QTest::newRow("png-with-two-pictures") << QStringList{"--png", "x.png", "a.png", "b.png"};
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
                               "--utf8", "--output-dir", "--version", "--html", "--png", "--width"}) {
      QVERIFY2(help.out.contains(option), option);
    }
    const Outcome version = runTool({"--version"});
    QCOMPARE(version.exitCode, 0);
    QVERIFY(version.out.startsWith("textoril-convert "));
  }

  // Each copy of the shape kernels this processor runs, named in the
  // environment, is the one --version names and writes the same bytes, in
  // the streamed batch path and with --color's grid; a name that is none
  // leaves the widest.
  void everyShapeKernelCopyWritesTheSameBytes() {
    const auto withCopy = [](const QString& name) {
      QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
      environment.insert("TEXTORIL_SHAPE_KERNELS", name);
      return environment;
    };
    const std::vector<ShapeKernelCopy> copies = availableShapeKernelCopies();
    const QString widest = QString::fromUtf8(shapeKernelCopyName(copies.back()));
    QCOMPARE(runTool({"--version"}, {}, withCopy("none")).out.trimmed(),
             runTool({"--version"}).out.trimmed());
    QVERIFY(runTool({"--version"}).out.contains("(Formen: " + widest.toUtf8() + ")"));
    const QStringList shapes = {"--ramp", "shape", "--size", "100", jpeg_};
    const QStringList colored = {"--ramp", "shape", "--html", "--color", "--output-dir", path("copies"), png_};
    QByteArray first;
    QByteArray firstPage;
    for (const ShapeKernelCopy copy : copies) {
      const QString name = QString::fromUtf8(shapeKernelCopyName(copy));
      const Outcome version = runTool({"--version"}, {}, withCopy(name));
      QVERIFY2(version.out.contains("(Formen: " + name.toUtf8() + ")"), version.out.constData());
      const Outcome text = runTool(shapes, {}, withCopy(name));
      QCOMPARE(text.exitCode, 0);
      QVERIFY(text.out.size() > 1000);
      QCOMPARE(runTool(colored, {}, withCopy(name)).exitCode, 0);
      QFile page(path("copies/pattern.html"));
      QVERIFY(page.open(QIODevice::ReadOnly));
      const QByteArray html = page.readAll();
      if (first.isEmpty()) {
        first = text.out;
        firstPage = html;
      }
      QVERIFY2(text.out == first, qPrintable(name));
      QVERIFY2(html == firstPage, qPrintable(name));
    }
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

  // "-" reads the picture from standard input, whatever its format, and
  // writes what the same file would give; with --output-dir it is stdin.txt.
  void standardInputIsAPicture() {
    for (const QString& picture : {jpeg_, bmp_}) {
      const QByteArray fromFile = runTool({"--size", "40", picture}).out;
      QVERIFY(!fromFile.isEmpty());
      QCOMPARE(runToolWithInput({"--size", "40", "-"}, readAll(picture)).out, fromFile);
    }
    const QString out = path("from-stdin");
    const Outcome written = runToolWithInput({"--output-dir", out, "--size", "40", "-", png_}, readAll(jpeg_));
    QCOMPARE(written.exitCode, 0);
    QCOMPARE(QDir(out).entryList(QDir::Files), (QStringList{"pattern.txt", "stdin.txt"}));
    QCOMPARE(readAll(out + "/stdin.txt"), runTool({"--size", "40", jpeg_}).out);

    const Outcome garbage = runToolWithInput({"-"}, "not a picture at all");
    QCOMPARE(garbage.exitCode, 1);
    QCOMPARE(garbage.err, QByteArray("Das Bild kann nicht geladen werden: -: kein bekanntes Bildformat\n"));
  }

  // --width N: the slider positions whose scale gives N columns give the same
  // text; beyond the slider's ends the ends' scale holds.
  void widthPicksTheScaleForThatManyColumns() {
    struct Case {
      QStringList width;
      QStringList size;
    };
    // The photo is 320 px wide: position 50 is 25 % (80 columns), 100 is 100 %, 10 is 1 %.
    for (const Case& c : {Case{{"--width", "80"}, {"--size", "50"}}, Case{{"--width=320"}, {"--size", "100"}},
                          Case{{"--width", "5000"}, {"--size", "100"}}, Case{{"--width", "1"}, {"--size", "10"}}}) {
      const Outcome byWidth = runTool(c.width + QStringList{"--no-trim", jpeg_});
      QCOMPARE(byWidth.exitCode, 0);
      QCOMPARE(byWidth.out, runTool(c.size + QStringList{"--no-trim", jpeg_}).out);
    }
  }

  // A phone photo stored on its side with EXIF orientation 6 is converted as
  // the photo turned a quarter clockwise: the same text as a PNG of the turned
  // pixels, by --width, by the size slider and by auto size.
  void aPhotoWithExifOrientationIsConvertedTheRightWayUp() {
    const QString turned = path("turned.jpg");
    QVERIFY(writeTurnedCopy(jpeg_, turned));
    const QString byHand = path("turned-by-hand.png");
    QImage photo(jpeg_);
    QVERIFY(!photo.isNull());
    QVERIFY(photo.transformed(QTransform().rotate(90)).save(byHand, "PNG"));
    for (const QStringList& options : {QStringList{"--width", "60"}, QStringList{"--size", "30"},
                                       QStringList{"--auto-size"}}) {
      const Outcome fromExif = runTool(options + QStringList{"--no-trim", turned});
      QCOMPARE(fromExif.exitCode, 0);
      QCOMPARE(fromExif.out, runTool(options + QStringList{"--no-trim", byHand}).out);
      QVERIFY(fromExif.out != runTool(options + QStringList{"--no-trim", jpeg_}).out);
    }
  }

  // The PNG is the text drawn at the table's advances: ceil(widest line) by
  // rows x line height, ink where the text has glyphs, white where not.
  void pngDrawsTheTextAtTheTablesAdvances() {
    const QString dark = path("dark.png");
    const QString white = path("white.png");
    QVERIFY(plainPicture(200, 120, QColor(20, 20, 20)).save(dark, "PNG"));
    QVERIFY(plainPicture(200, 120, Qt::white).save(white, "PNG"));
    const Outcome widths = runTool({"--glyph-widths"});
    const QList<QByteArray> table = widths.out.split('\n');
    std::array<int64_t, 256> advance{};
    for (int code = 0; code < 256; ++code) advance[code] = *exactUnits(table[code + 1].split(' ')[1]);
    const int lineHeight = table[258].mid(11).toInt();

    const QString drawn = path("drawn.png");
    const Outcome tool = runTool({"--png", drawn, "--size", "40", dark});
    QCOMPARE(tool.exitCode, 0);
    const QList<QByteArray> rows = tool.out.chopped(2).split('\n');
    int64_t widest = 0;
    for (QByteArray row : rows) {
      row.chop(1);  // the \r
      int64_t sum = 0;
      for (const char byte : row) sum += advance[static_cast<uint8_t>(byte)];
      widest = std::max(widest, sum);
    }
    QImage image(drawn);
    QVERIFY(!image.isNull());
    QCOMPARE(image.width(), static_cast<int>((widest + kAdvanceUnitsPerPixel - 1) / kAdvanceUnitsPerPixel));
    QCOMPARE(image.height(), static_cast<int>(rows.size()) * lineHeight);
    // A dark picture is dense text: every row's band holds ink along its width.
    image = image.convertToFormat(QImage::Format_Grayscale8);
    for (int row = 0; row < rows.size(); ++row) {
      for (int part = 0; part < 4; ++part) {
        int darkest = 255;
        for (int y = row * lineHeight; y < (row + 1) * lineHeight; ++y) {
          for (int x = image.width() * part / 4; x < image.width() * (part + 1) / 4; ++x) {
            darkest = std::min(darkest, qGray(image.pixel(x, y)));
          }
        }
        QVERIFY2(darkest < 64, qPrintable(QString("row %1, quarter %2").arg(row).arg(part)));
      }
    }

    // A white picture trimmed is empty rows: a picture with no ink at all.
    const Outcome blank = runTool({"--png", drawn, "--size", "40", white});
    QCOMPARE(blank.exitCode, 0);
    QVERIFY(blank.out.startsWith("\r\n"));
    image = QImage(drawn).convertToFormat(QImage::Format_Grayscale8);
    QCOMPARE(image.height(), static_cast<int>(blank.out.count('\n')) * lineHeight);
    for (int y = 0; y < image.height(); ++y) {
      for (int x = 0; x < image.width(); ++x) QCOMPARE(qGray(image.pixel(x, y)), 255);
    }
  }

  // --html --no-embed: a complete UTF-8 page around the same text, in the
  // measured font. (A page that carries its font is made with that font's
  // own advances: carried_font_convert_test.)
  void htmlPageHoldsTheText() {
    const Outcome text = runTool({"--utf8", "--blank", "nbsp", "--no-trim", "--size", "40", png_});
    const Outcome page = runTool({"--html", "--no-embed", "--blank", "nbsp", "--no-trim", "--size", "40", png_});
    QCOMPARE(page.exitCode, 0);
    QVERIFY(page.out.startsWith("<!DOCTYPE html>"));
    QVERIFY(page.out.contains("<meta charset=\"utf-8\">"));
    QVERIFY(page.out.contains("font-family: &#39;Tahoma&#39;"));
    QVERIFY(page.out.contains("font-size: 11px"));
    QVERIFY(page.out.contains("line-height: "));
    const qsizetype start = page.out.indexOf("\">\n", page.out.indexOf("<pre ")) + 3;
    const qsizetype end = page.out.indexOf("</pre>");
    QByteArray body = page.out.mid(start, end - start);
    body.replace("&amp;", "&").replace("&lt;", "<").replace("&gt;", ">").replace("&quot;", "\"").replace("&#39;", "'");
    QCOMPARE(body, QByteArray(text.out).replace("\r\n", "\n"));
    QVERIFY(body.contains("\xC2\xA0"));
    // --utf8 changes nothing in a page; --output-dir names it NAME.html.
    QCOMPARE(runTool({"--html", "--no-embed", "--utf8", "--blank", "nbsp", "--no-trim", "--size", "40", png_}).out,
             page.out);
    const QString out = path("pages");
    QCOMPARE(runTool({"--html", "--no-embed", "--output-dir", out, "--blank", "nbsp", "--no-trim", "--size", "40", png_})
                 .exitCode,
             0);
    QCOMPARE(QDir(out).entryList(QDir::Files), QStringList{"pattern.html"});
    QCOMPARE(readAll(out + "/pattern.html"), page.out);
  }

  // A family that is not installed: said on standard error with the stand-in's name, and the run goes on.
  void missingFamilyIsNamedWithItsStandIn() {
    const Outcome tool = runTool({"--font", "Keine Solche Schrift", "--size", "30", bmp_});
    QCOMPARE(tool.exitCode, 0);
    QVERIFY(!tool.out.isEmpty());
    const QString err = QString::fromUtf8(tool.err);
    QVERIFY2(err.startsWith(QString::fromUtf8("Die Schriftart „Keine Solche Schrift“ ist nicht installiert; verwendet wird „")), qPrintable(err));
    QCOMPARE(err.count('\n'), 1);
    QCOMPARE(runTool({"--font", "DejaVu Sans", "--size", "30", bmp_}).err, QByteArray());
  }

  // The tool needs no Qt: with a platform that cannot start it measures and
  // converts every picture kind (bitmaps too) to the same bytes, and the
  // dynamic loader maps no Qt library for it.
  void convertsWithoutQt() {
    QProcessEnvironment broken = QProcessEnvironment::systemEnvironment();
    broken.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("no-such-platform"));
    const QStringList cases[] = {
        {"--glyph-widths", "--font", "Arial", "--points", "10"}, {png_}, {"--size", "40", jpeg_}, {bmp_}};
    for (const QStringList& arguments : cases) {
      const Outcome withQt = runTool(arguments);
      const Outcome withoutQt = runTool(arguments, {}, broken);
      QCOMPARE(withQt.exitCode, 0);
      QCOMPARE(withoutQt.crashed, false);
      QCOMPARE(withoutQt.exitCode, 0);
      QVERIFY(!withoutQt.out.isEmpty());
      QCOMPARE(withoutQt.out, withQt.out);
    }
    QProcess ldd;
    ldd.start(QStringLiteral("ldd"), {QStringLiteral(TEXTORIL_CONVERT_PATH)});
    QVERIFY(ldd.waitForFinished(30000));
    const QString libraries = QString::fromLocal8Bit(ldd.readAllStandardOutput());
    QVERIFY(libraries.contains(QStringLiteral("libc.so")));
    QVERIFY2(!libraries.contains(QStringLiteral("Qt"), Qt::CaseInsensitive), qPrintable(libraries));
  }

  // The HEIF and JPEG XL libraries (and the codecs they bring) are opened only
  // for their own files: not linked, not loaded for a PNG or a JPEG, loaded
  // for a HEIC, and such files still convert (the lossless AVIF and JPEG XL
  // hold the same pixels, so they give the same text).
  void heifAndJpegXlLibrariesOpenOnlyForTheirFiles() {
    const QStringList libraries = {"libheif", "libjxl", "libde265", "libx265", "libaom", "libdav1d"};
    QProcess ldd;
    ldd.start(QStringLiteral("ldd"), {QStringLiteral(TEXTORIL_CONVERT_PATH)});
    QVERIFY(ldd.waitForFinished(30000));
    const QString linked = QString::fromLocal8Bit(ldd.readAllStandardOutput());
    QVERIFY(linked.contains(QStringLiteral("libc.so")));
    for (const QString& library : libraries) QVERIFY2(!linked.contains(library), qPrintable(linked));

    QProcessEnvironment loaderTalks = QProcessEnvironment::systemEnvironment();
    loaderTalks.insert(QStringLiteral("LD_DEBUG"), QStringLiteral("files"));
    const auto loaded = [&](const QString& picture) {
      const Outcome run = runTool({"--size", "100", picture}, {}, loaderTalks);
      return run.exitCode == 0 && !run.out.isEmpty() ? QString::fromLocal8Bit(run.err) : QString();
    };
    const QString seeds = QStringLiteral(TEXTORIL_PICTURE_SEEDS);
    for (const QString& picture : {png_, jpeg_}) {
      const QString loadedFor = loaded(picture);
      QVERIFY(loadedFor.contains(QStringLiteral("libc.so")));
      for (const QString& library : libraries) QVERIFY2(!loadedFor.contains(library), qPrintable(picture));
    }
    QVERIFY(loaded(seeds + QStringLiteral("/rgba.heic")).contains(QStringLiteral("file=libheif")));

    const Outcome avif = runTool({"--size", "100", seeds + QStringLiteral("/rgba-lossless.avif")});
    const Outcome jxl = runTool({"--size", "100", seeds + QStringLiteral("/rgba-lossless.jxl")});
    QCOMPARE(avif.exitCode, 0);
    QVERIFY(!avif.out.isEmpty());
    QCOMPARE(jxl.exitCode, 0);
    QCOMPARE(jxl.out, avif.out);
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
    QCOMPARE(pipeline.prepare(view, pipeline.plan({table, settings}, {view.width, view.height})), Status::Code::ok);
    QVERIFY(pipeline.captureGrid(true));
    QCOMPARE(pipeline.grid().width, 80);

    std::string text = "stale";
    int polls = 0;
    const Status outcome = pipeline.runToEnd(text, [&](int32_t) {
      if (polls++ == 0) polled.set_value();
      return false;
    }, std::chrono::milliseconds(20));
    QCOMPARE(outcome, Status::Code::cancelled);
    QVERIFY(text.empty());
    QVERIFY(polls >= 1);
  }
};

QTEST_MAIN(ConvertTest)
#include "convert_test.moc"
