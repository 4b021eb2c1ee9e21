// The create-text command in the real window: measuring, preparing, the size
// question, the workers with the progress window and cancel, the preview and
// the clipboard.
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QCloseEvent>
#include <QComboBox>
#include <QImage>
#include <QMimeData>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <future>
#include <thread>

#include "assets/assets.h"
#include "engine/glyph_width_table.h"
#include "engine/image_preparation.h"
#include "fonttext/conversion_recipe.h"
#include "fonttext/measuring_face.h"
#include "fonttext/measuring_font.h"
#include "ui/windows1252_text.h"
#include "imageio/picture_loader.h"
#include "tests/ui/test_window.h"
#include "ui/preview_editor.h"
#include "ui/preview_glyphs.h"
#include "ui/clipboard_text.h"
#include "ui/main_window.h"
#include "ui/program_state.h"
#include "ui/progress_window.h"

using namespace textoril;

namespace {

struct Window : TestWindow {
  QString preview() const { return window->previewEditor()->toPlainText(); }
  int bar() const { return window->progressWindow().progressBar()->value(); }
};

// A diagonal gradient with some colour, written by Qt's BMP writer.
QString writeGradient(const QTemporaryDir& dir, const QString& name, int width, int height) {
  QImage image(width, height, QImage::Format_RGB32);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const int v = (x * 255 / std::max(1, width - 1) + y * 255 / std::max(1, height - 1)) / 2;
      image.setPixel(x, y, qRgb(v, (v * 3) % 256, 255 - v));
    }
  }
  const QString path = dir.filePath(name);
  return image.save(path, "BMP") ? path : QString();
}

void loadThroughButton(Window& w, const QString& path) {
  w.dialogs.fileAnswers.push_back(path);
  w.click(ControlId::LoadImageButton);
}

// What the engine makes of the loaded picture with the window's settings,
// worked out without the window's command.
std::string expectedText(Window& w, int32_t workerCount) {
  // The font chosen, measured as the batch tool measures it, at the screen's resolution.
  const std::optional<QFont>& font = w.state.measuringFont;
  const std::optional<MeasuringFace> face =
      openMeasuringFace({w.state.fontChoice.faceName.toStdString(), w.state.fontChoice.pointSize,
                         font && font->bold(), font && font->italic(), screenDpiY()});
  const GlyphWidthTable table = face ? face->table : GlyphWidthTable{};
  ConversionSettings settings;
  settings.scaleFactor = computeScaleFactor(w.window->sizeSlider()->value());
  settings.brightnessFactor = static_cast<float>(w.window->brightnessSlider()->value() / 100.0);
  settings.charsetChoice = static_cast<Charset>(w.window->charsetCombo()->currentIndex());
  settings.blankChoice = static_cast<Blank>(w.window->blankCombo()->currentIndex());
  settings.trim = w.window->trimCheckBox()->isChecked() ? 1 : 0;
  const Picture& source = w.state.sourceImage;
  WorkImage work;
  prepareWorkImage(source.view(),
                   settings.scaleFactor, table.cellAspect, work);
  PixelGrid grid;
  if (!capturePixelGrid(work, grid)) return {};
  ConversionRun run(workerCount);
  std::string text;
  run.convert(grid, table, settings, text);
  return text;
}

// Worker threads that wait for the test's go before they render; counts starts.
struct GatedStarter {
  std::promise<void> go;
  std::shared_future<void> released = go.get_future().share();
  std::atomic<int> started{0};

  ThreadStarter starter() {
    return [this](int32_t, std::function<void()> body) {
      ++started;
      return std::thread([gate = released, body = std::move(body)] {
        gate.wait();
        body();
      });
    };
  }
  void release() { go.set_value(); }
};

// Draws one code with the preview's painter into a white image.
QImage drawnCode(const PreviewGlyphs& glyphs, unsigned char code) {
  QImage image(40, 40, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::white);
  QPainter painter(&image);
  const unsigned char codes[] = {code};
  const QPointF pens[] = {QPointF(10, 25)};
  glyphs.painter->drawGlyphs(painter, codes, pens);
  return image;
}

// Every ASCII character of the palette is drawn as the window draws that
// byte without a palette, whatever slot it sits in.
void checkPaintsCharacters(const PreviewGlyphs& glyphs, const CharPalette& palette) {
  QVERIFY(glyphs.painter);
  const std::optional<MeasuringFace> face = openMeasuringFace({"Tahoma", 8, false, false, screenDpiY()});
  QVERIFY(face);
  const PreviewGlyphs plain = previewGlyphsOf(face, face->table);
  int compared = 0;
  for (int slot = 1; slot < 256; ++slot) {
    const char32_t c = palette.codePoints[size_t(slot)];
    if (c < 0x21 || c > 0x7E) continue;
    QCOMPARE(drawnCode(glyphs, static_cast<unsigned char>(slot)), drawnCode(plain, static_cast<unsigned char>(c)));
    ++compared;
  }
  QVERIFY(compared > 0);
}

}  // namespace

class ConversionCommandTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { initAssetResources(); }

  void convertsShowsAndCopies() {
    QTemporaryDir dir;
    Window w;
    loadThroughButton(w, writeGradient(dir, "bild.bmp", 120, 90));
    QVERIFY(w.enabled(ControlId::CreateTextButton));
    QVERIFY(!w.enabled(ControlId::CopyTextButton));

    w.click(ControlId::CreateTextButton);
    QVERIFY(w.dialogs.questions.empty());  // 30 x about 20 pixels: no question
    QVERIFY(!w.state.resultText.empty());
    QCOMPARE(w.state.resultText, expectedText(w, 1));
    // The preview shows the same lines; its plain text ends them with "\n".
    QCOMPARE(w.preview(), decodeWindows1252(w.state.resultText).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
    // ... and draws them with the very table the text was made for.
    const PreviewGlyphs& glyphs = w.window->previewEditor()->glyphs();
    QVERIFY(glyphs.advance == w.state.glyphWidthTable.advanceWidth);
    QCOMPARE(glyphs.lineHeight, w.state.glyphWidthTable.lineHeight);
    QVERIFY(w.enabled(ControlId::CopyTextButton));
    QVERIFY(w.window->isEnabled());
    QVERIFY(!w.window->progressWindow().isVisible());
    QCOMPARE(w.bar(), 100);

    w.click(ControlId::CopyTextButton);
    QCOMPARE(QGuiApplication::clipboard()->text(), decodeWindows1252(w.state.resultText));
  }

  // The font's repertoire: the preview shows and draws the palette's
  // characters, the copy is their text, and a later font keeps them.
  void fontCharsetPreviewShowsItsCharacters() {
    QTemporaryDir dir;
    Window w;
    loadThroughButton(w, writeGradient(dir, "bild.bmp", 120, 90));
    w.window->setComboSelection(w.window->charsetCombo(), static_cast<int>(Charset::fontRepertoire));
    w.click(ControlId::CreateTextButton);
    QVERIFY(!w.state.resultText.empty());
    const std::shared_ptr<const CharPalette> palette = w.state.glyphWidthTable.palette;
    QVERIFY(palette);
    const QString shown = decodeText(w.state.resultText, palette.get());
    QVERIFY(shown != decodeWindows1252(w.state.resultText));
    QCOMPARE(w.preview(), QString(shown).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
    const PreviewGlyphs& glyphs = w.window->previewEditor()->glyphs();
    QCOMPARE(glyphs.palette, palette);
    QVERIFY(glyphs.advance == w.state.glyphWidthTable.advanceWidth);
    w.click(ControlId::CopyTextButton);
    QCOMPARE(QGuiApplication::clipboard()->text(), shown);
    QVERIFY(!QGuiApplication::clipboard()->mimeData()->hasFormat(QString::fromLatin1(kWindows1252TextMime)));

    // Each code drawn is its slot's character: the slot of "A" would draw
    // another glyph than the byte 'A' unless the palette put "A" there.
    checkPaintsCharacters(glyphs, *palette);
  }

  void everyWorkerCountGivesTheSameText() {
    QTemporaryDir dir;
    Window w;
    loadThroughButton(w, writeGradient(dir, "bild.bmp", 200, 130));
    w.window->setSliderPosition(w.window->sizeSlider(), 80);
    w.window->setComboSelection(w.window->blankCombo(), 2);
    const std::string reference = expectedText(w, 1);
    QVERIFY(!reference.empty());
    for (int workers : {1, 2, 3, 7}) {
      w.state.pipeline = std::make_unique<ConversionPipeline>(workers);
      w.click(ControlId::CreateTextButton);
      QCOMPARE(w.state.resultText, reference);
    }
  }

  void largeResultAsksFirst_data() {
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<bool>("asked");
    QTest::newRow("300x200-is-60000-no-question") << 300 << 200 << false;
    QTest::newRow("245x245-is-60025-asks") << 245 << 245 << true;
  }
  void largeResultAsksFirst() {
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(bool, asked);
    QTemporaryDir dir;
    Window w;
    GatedStarter gate;
    gate.release();
    w.state.pipeline = std::make_unique<ConversionPipeline>(2, gate.starter());
    // A first, small result the declined run must leave alone.
    loadThroughButton(w, writeGradient(dir, "klein.bmp", 40, 30));
    w.click(ControlId::CreateTextButton);
    const QString earlierPreview = w.preview();
    const std::string earlierText = w.state.resultText;
    const std::vector<uint32_t> earlierGrid = w.state.pipeline->grid().pixels;
    QVERIFY(!earlierPreview.isEmpty());
    QCOMPARE(gate.started.load(), 2);
    gate.started = 0;

    // At position 100 the picture is converted at its own size.
    loadThroughButton(w, writeGradient(dir, "gross.bmp", width, height));
    w.window->setSliderPosition(w.window->sizeSlider(), 100);
    w.click(ControlId::CreateTextButton);  // the queue is empty: the answer is No
    QCOMPARE(!w.dialogs.questions.empty(), asked);
    if (asked) {
      QCOMPARE(w.dialogs.questions.front().title, QStringLiteral("Wichtig"));
      QCOMPARE(w.dialogs.questions.front().text,
               QStringLiteral("Das Resultat wird sehr groß sein. Die Berechnung kann unter Umständen sehr lange "
                              "dauern.\r\nTrotzdem fortfahren?"));
      QCOMPARE(gate.started.load(), 0);
      // "Nein" leaves the earlier result whole: shown, copied and saved alike.
      QCOMPARE(w.state.resultText, earlierText);
      QCOMPARE(w.preview(), earlierPreview);
      QVERIFY(w.state.pipeline->grid().pixels == earlierGrid);
      QVERIFY(w.enabled(ControlId::CopyTextButton));
      QVERIFY(w.window->saveAction()->isEnabled());
      w.click(ControlId::CopyTextButton);
      QCOMPARE(QGuiApplication::clipboard()->text(), decodeWindows1252(earlierText));
      QTemporaryDir saved;
      w.dialogs.saveAnswers.push_back({saved.filePath(QStringLiteral("bild.txt")), 0});
      w.window->saveAction()->trigger();
      QFile file(saved.filePath(QStringLiteral("bild.txt")));
      QVERIFY(file.open(QIODevice::ReadOnly));
      QCOMPARE(file.readAll().toStdString(), earlierText);

      w.dialogs.yesNoAnswers.push_back(true);
      w.click(ControlId::CreateTextButton);
    }
    QCOMPARE(gate.started.load(), 2);
    // The grid is given back before the texts are joined: the window holds the picture and the text only.
    QVERIFY(w.state.pipeline->grid().pixels.empty());
    QCOMPARE(static_cast<int>(std::count(w.state.resultText.begin(), w.state.resultText.end(), '\n')), height);
  }

  // A shape layout works on block pixels, many per character; the question
  // still weighs the text's characters, as in the other tone modes.
  void shapeLayoutAsksByItsCharacters_data() {
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<bool>("asked");
    QTest::newRow("150x100-a-large-block-of-few-characters") << 150 << 100 << false;
    QTest::newRow("600x600-many-characters") << 600 << 600 << true;
  }
  void shapeLayoutAsksByItsCharacters() {
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(bool, asked);
    QTemporaryDir dir;
    Window w;
    loadThroughButton(w, writeGradient(dir, "bild.bmp", width, height));
    w.window->setSliderPosition(w.window->sizeSlider(), 100);
    w.window->setComboSelection(w.window->toneModeCombo(), static_cast<int>(ToneMode::shapes));
    w.click(ControlId::CreateTextButton);  // the queue is empty: the answer is No
    QCOMPARE(!w.dialogs.questions.empty(), asked);
    // The lines are laid out without a prepared block; the plan says how large it would be.
    const ConversionRecipe recipe = conversionRecipe(w.state.measuringFace ? &*w.state.measuringFace : nullptr,
                                                     w.window->conversionControls(), w.state.sourceImage.view());
    const ConversionPlan plan = w.state.pipeline->plan(recipe, PictureSize{width, height});
    const PictureSize cells = plan.cells;
    QCOMPARE(needsConfirmation(cells.width, cells.height), asked);
    // The block is larger than the cell grid: the old weighing would ask.
    QVERIFY(needsConfirmation(plan.prepared.size.width, plan.prepared.size.height));
    if (!asked) {
      QCOMPARE(static_cast<int>(std::count(w.state.resultText.begin(), w.state.resultText.end(), '\n')),
               cells.height);
    } else {
      QVERIFY(w.state.resultText.empty());
    }
  }

  // Each poll round waits first, then asks the workers, then sets the bar: a
  // run shows the previous run's 100 until its first round has ended.
  void barShowsTheLastHundredUntilTheFirstPoll() {
    QTemporaryDir dir;
    Window w;
    loadThroughButton(w, writeGradient(dir, "bild.bmp", 80, 60));
    w.click(ControlId::CreateTextButton);
    QCOMPARE(w.bar(), 100);

    GatedStarter gate;  // a fresh run: worker 0 has published no progress (0)
    w.state.pipeline = std::make_unique<ConversionPipeline>(2, gate.starter());
    int beforeFirstPoll = -1;
    int afterFirstPoll = -1;
    QTimer::singleShot(0, [&] { beforeFirstPoll = w.bar(); });
    QTimer::singleShot(350, [&] {
      afterFirstPoll = w.bar();
      gate.release();
    });
    w.click(ControlId::CreateTextButton);
    QCOMPARE(beforeFirstPoll, 100);
    QCOMPARE(afterFirstPoll, 0);
    QCOMPARE(w.bar(), 100);
    QVERIFY(!w.state.resultText.empty());
  }

  // A font that lacks most of the charset's characters is said once, in a
  // notice before its first text; the text is still made. A text font says nothing.
  void fontWithoutTheCharactersIsSaidOnce() {
    QTemporaryDir dir;
    Window w;
    loadThroughButton(w, writeGradient(dir, "bild.bmp", 40, 30));
    QFont symbols(QStringLiteral("Webdings"));
    symbols.setPointSize(10);
    w.dialogs.fontAnswers.push_back(symbols);
    w.click(ControlId::ChooseFontButton);
    w.click(ControlId::CreateTextButton);
    QCOMPARE(w.dialogs.notices.size(), size_t{1});
    QCOMPARE(w.dialogs.notices.front().title, QStringLiteral("Hinweis"));
    QVERIFY2(w.dialogs.notices.front().text.contains(QStringLiteral("\u201EWebdings\u201C fehlen 94 der 94 Zeichen")),
             qPrintable(w.dialogs.notices.front().text));
    QVERIFY(w.state.conversionCompleted);
    w.click(ControlId::CreateTextButton);
    QCOMPARE(w.dialogs.notices.size(), size_t{1});
    // Another charset is said anew.
    w.window->setComboSelection(w.window->charsetCombo(), static_cast<int>(Charset::lettersAndDigits));
    w.click(ControlId::CreateTextButton);
    QCOMPARE(w.dialogs.notices.size(), size_t{2});

    QFont text(QStringLiteral("DejaVu Sans"));
    text.setPointSize(10);
    w.dialogs.fontAnswers.push_back(text);
    w.click(ControlId::ChooseFontButton);
    w.click(ControlId::CreateTextButton);
    QCOMPARE(w.dialogs.notices.size(), size_t{2});
  }

  // Escape cancels a running conversion as the cancel button does, whichever
  // of the program's windows has the keyboard; the run's text is not shown.
  void escapeCancelsTheRun_data() {
    QTest::addColumn<bool>("toProgressWindow");
    QTest::newRow("progress window") << true;
    QTest::newRow("disabled main window") << false;
  }

  void escapeCancelsTheRun() {
    QFETCH(bool, toProgressWindow);
    QTemporaryDir dir;
    Window w;
    loadThroughButton(w, writeGradient(dir, "klein.bmp", 30, 20));
    w.click(ControlId::CreateTextButton);
    const QString earlierPreview = w.preview();
    loadThroughButton(w, writeGradient(dir, "anders.bmp", 90, 70));

    GatedStarter gate;
    w.state.pipeline = std::make_unique<ConversionPipeline>(2, gate.starter());
    bool running = false;
    QTimer::singleShot(50, [&] {
      ProgressWindow& progress = w.window->progressWindow();
      running = progress.isVisible() && !w.window->isEnabled();
      QWidget* target = toProgressWindow ? static_cast<QWidget*>(&progress) : w.window->sizeSlider();
      QTest::keyClick(target, Qt::Key_Escape);
      gate.release();
    });
    w.click(ControlId::CreateTextButton);
    QVERIFY(running);
    QCOMPARE(w.preview(), earlierPreview);
    QVERIFY(w.window->isEnabled());
    QVERIFY(!w.window->progressWindow().isVisible());

    // Escape outside a run does nothing: the next run completes.
    QTest::keyClick(w.window->sizeSlider(), Qt::Key_Escape);
    w.state.pipeline = std::make_unique<ConversionPipeline>(2);
    w.click(ControlId::CreateTextButton);
    QVERIFY(w.preview() != earlierPreview);
  }

  // A cancelled run leaves the earlier result whole: shown, copied and saved
  // alike, a coloured PNG with the earlier picture's colours too.
  void cancelKeepsTheEarlierResult() {
    QTemporaryDir dir;
    Window w;
    loadThroughButton(w, writeGradient(dir, "bild.bmp", 80, 60));
    w.click(ControlId::CreateTextButton);
    const QString earlierPreview = w.preview();
    const std::string earlierText = w.state.resultText;
    QVERIFY(!earlierPreview.isEmpty());
    SaveLook colour;
    colour.colour = true;
    auto saveColourPng = [&](const QString& name) {
      w.dialogs.saveAnswers.push_back({dir.filePath(name), 2});
      w.dialogs.lookAnswers.push_back(colour);
      w.window->saveAction()->trigger();
      QFile file(dir.filePath(name));
      return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    const QByteArray earlierPng = saveColourPng(QStringLiteral("vorher.png"));
    QVERIFY(earlierPng.startsWith("\x89PNG"));

    GatedStarter gate;
    w.state.pipeline = std::make_unique<ConversionPipeline>(2, gate.starter());
    w.window->setSliderPosition(w.window->sizeSlider(), 70);  // the cancelled run's grid differs
    bool sawRun = false;
    QTimer::singleShot(50, [&] {
      ProgressWindow& progress = w.window->progressWindow();
      sawRun = progress.isVisible() && !w.window->isEnabled() && progress.cancelButton()->isEnabled();
      // Neither the main window's close box nor a close of the progress
      // window ends or hides anything.
      w.window->close();
      progress.close();
      sawRun = sawRun && w.window->isVisible() && progress.isVisible();
      QTest::mouseClick(progress.cancelButton(), Qt::LeftButton);
      gate.release();
    });
    w.click(ControlId::CreateTextButton);

    QVERIFY(sawRun);
    QCOMPARE(w.state.resultText, earlierText);
    QCOMPARE(w.preview(), earlierPreview);
    QCOMPARE(w.bar(), 100);
    QVERIFY(w.window->isEnabled());
    QVERIFY(w.window->isVisible());
    QVERIFY(!w.window->progressWindow().isVisible());
    QVERIFY(w.enabled(ControlId::CopyTextButton) && w.window->saveAction()->isEnabled());
    w.click(ControlId::CopyTextButton);
    QCOMPARE(QGuiApplication::clipboard()->text(), decodeWindows1252(earlierText));
    QVERIFY(w.dialogs.messages.empty());
    QCOMPARE(saveColourPng(QStringLiteral("nachher.png")), earlierPng);
    QVERIFY(w.dialogs.messages.empty());
  }

};

QTEST_MAIN(ConversionCommandTest)
#include "conversion_command_test.moc"
