// Zoom in the preview: its range (the whole text fitting up to 400 %), the
// keys, the wheel and the frame's caption; zoom leaves the text, the
// selection and the positions alone, and at 100 % draws as without it.
#include <QAction>
#include <QApplication>
#include <QGroupBox>
#include <QImage>
#include <QPainter>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "fonttext/measuring_face.h"
#include "tests/ui/recording_glyph_painter.h"
#include "tests/ui/test_window.h"
#include "ui/preview_editor.h"
#include "ui/preview_glyphs.h"

using namespace textoril;

namespace {

// Every code 10 px wide, lines 12 px apart.
PreviewGlyphs tenPixelGlyphs(std::shared_ptr<const GlyphPainter> painter = std::make_shared<RecordingGlyphPainter>()) {
  PreviewGlyphs glyphs;
  glyphs.advance.fill(10);
  glyphs.lineHeight = 12;
  glyphs.ascent = 9;
  glyphs.painter = std::move(painter);
  return glyphs;
}

std::string block(int columns, int rows) {
  std::string text;
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < columns; ++c) text.push_back(static_cast<char>('A' + (r + c) % 26));
    text += "\r\n";
  }
  return text;
}

std::unique_ptr<PreviewEditor> editorWith(PreviewGlyphs glyphs, std::string text, QSize size = {400, 200}) {
  auto editor = std::make_unique<PreviewEditor>();
  editor->setGlyphs(std::move(glyphs));
  editor->setText(std::move(text));
  editor->resize(size);
  editor->show();
  return editor;
}

void ctrlWheel(PreviewEditor& editor, int delta, Qt::KeyboardModifiers modifiers = Qt::ControlModifier) {
  const QPointF at(50, 50);
  QWheelEvent wheel(at, editor.viewport()->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, modifiers,
                    Qt::NoScrollPhase, false);
  QApplication::sendEvent(editor.viewport(), &wheel);
}

}  // namespace

class PreviewZoomTest : public QObject {
  Q_OBJECT

 private slots:
  // Out as far as the whole text fits, in as far as 400 %; a text that fits
  // at 100 % is not made smaller.
  void rangeRunsFromWholeTextFittingTo400Percent() {
    auto editor = editorWith(tenPixelGlyphs(), block(100, 200));  // 1000 x 2400 px
    QSignalSpy changes(editor.get(), &PreviewEditor::zoomChanged);
    for (int i = 0; i < 30; ++i) editor->zoomOut();
    QCOMPARE(editor->zoom(), editor->smallestZoom());
    QVERIFY(editor->zoom() < 0.1);
    QCOMPARE(editor->horizontalScrollBar()->maximum(), 0);
    QCOMPARE(editor->verticalScrollBar()->maximum(), 0);
    for (int i = 0; i < 30; ++i) editor->zoomIn();
    QCOMPARE(editor->zoom(), PreviewEditor::kMaxZoom);
    QCOMPARE(editor->zoomPercent(), 400);
    QCOMPARE(changes.last().first().toInt(), 400);
    editor->setZoom(100.0);
    QCOMPARE(editor->zoom(), PreviewEditor::kMaxZoom);
    editor->resetZoom();
    QCOMPARE(editor->zoom(), 1.0);

    auto small = editorWith(tenPixelGlyphs(), block(5, 3));
    small->zoomOut();
    QCOMPARE(small->zoom(), 1.0);
    small->zoomIn();
    QCOMPARE(small->zoomPercent(), 125);
  }

  // Zoomed in and out, text, selection and the positions under the mouse
  // stay the text's own.
  void zoomChangesNoTextAndHitsTheSameGlyphs_data() {
    QTest::addColumn<double>("zoom");
    QTest::newRow("50 %") << 0.5;
    QTest::newRow("125 %") << 1.25;
    QTest::newRow("400 %") << 4.0;
  }

  void zoomChangesNoTextAndHitsTheSameGlyphs() {
    QFETCH(double, zoom);
    const std::string text = block(80, 40);  // 800 x 480 px: fits at 50 %
    auto editor = editorWith(tenPixelGlyphs(), text);
    editor->setSelection({1, 2}, {3, 7});
    const QString selected = editor->selectedText();
    editor->setZoom(zoom);
    QCOMPARE(editor->zoom(), zoom);
    QCOMPARE(editor->text(), text);
    QCOMPARE(editor->selectedText(), selected);
    // A click a little right of boundary (2, 4)'s place on screen lands on it.
    editor->verticalScrollBar()->setValue(0);
    editor->horizontalScrollBar()->setValue(0);
    const QPointF origin = editor->textOrigin();
    const QPoint at(static_cast<int>(origin.x() + (editor->glyphX(2, 4) + 2) * zoom),
                    static_cast<int>(origin.y() + 2.5 * 12 * zoom));
    QTest::mouseClick(editor->viewport(), Qt::LeftButton, {}, at);
    QCOMPARE(editor->cursorPosition(), (TextPosition{2, 4}));
  }

  // 100 % after any zoom draws pixel for pixel what it drew before, in the real font.
  void hundredPercentDrawsAsBefore() {
    const std::optional<MeasuringFace> face = openMeasuringFaceAtPixels("DejaVu Sans", 13, false, false);
    QVERIFY(face);
    auto editor = editorWith(previewGlyphsOf(face, face->table), block(60, 30));
    const QImage before = editor->viewport()->grab().toImage();
    editor->setZoom(2.5);
    const QImage zoomed = editor->viewport()->grab().toImage();
    editor->setZoom(editor->smallestZoom());
    const QImage whole = editor->viewport()->grab().toImage();
    editor->resetZoom();
    editor->horizontalScrollBar()->setValue(0);  // zooming kept the text's centre in view
    editor->verticalScrollBar()->setValue(0);
    QCOMPARE(editor->viewport()->grab().toImage(), before);
    QVERIFY(zoomed != before);
    QVERIFY(whole != before);
  }

  // Far out the text is drawn once into an image at that zoom; later frames
  // come from it, until the zoom or the text changes.
  void farOutDrawsTheWholeTextOnce() {
    auto recorder = std::make_shared<RecordingGlyphPainter>();
    const std::string text = block(400, 300);
    auto editor = editorWith(tenPixelGlyphs(recorder), text);
    // So far out each band of lines is drawn at full size and reduced: a
    // line is drawn for its own band and for a neighbour's edge it reaches.
    const auto drawnOnceOrForANeighbour = [&recorder](size_t glyphs) {
      return recorder->drawn.size() >= glyphs && recorder->drawn.size() <= glyphs + glyphs / 2;
    };
    editor->setZoom(editor->smallestZoom());
    recorder->drawn.clear();
    editor->viewport()->grab();
    QVERIFY2(drawnOnceOrForANeighbour(400 * 300), qPrintable(QString::number(recorder->drawn.size())));
    recorder->drawn.clear();
    editor->viewport()->grab();
    QVERIFY(recorder->drawn.empty());
    editor->setText(block(400, 299));
    recorder->drawn.clear();
    editor->viewport()->grab();
    QVERIFY(drawnOnceOrForANeighbour(400 * 299));

    // Where only part of the text is in view, a frame draws the lines it
    // shows (and their neighbours' bands); scrolling draws each line once more.
    editor->setZoom(0.2);
    editor->verticalScrollBar()->setValue(0);
    recorder->drawn.clear();
    editor->viewport()->grab();
    QVERIFY(!recorder->drawn.empty());
    QVERIFY(recorder->drawn.size() < size_t{400 * 299} / 2);
    for (int value = 0; value <= editor->verticalScrollBar()->maximum(); value += 10) {
      editor->verticalScrollBar()->setValue(value);
      editor->viewport()->grab();
    }
    editor->verticalScrollBar()->setValue(editor->verticalScrollBar()->maximum());
    editor->viewport()->grab();
    QCOMPARE(recorder->rows().size(), size_t{299});
    QVERIFY(drawnOnceOrForANeighbour(400 * 299));
  }

  // Far out, where lines are closer than a pixel and a half, a block of the
  // same line over and over is an even grey: no row much brighter than the
  // others (glyphs a pixel high, each put on whole rows, left rows without
  // ink: bright seams). At the zoom where it just fits there is nothing to scroll.
  void farOutTheTextHasNoSeams_data() {
    QTest::addColumn<double>("zoom");  // 0: where the whole text fits
    QTest::newRow("fitting") << 0.0;
    QTest::newRow("9 %") << 0.09;
    QTest::newRow("10 %") << 0.10;
  }
  void farOutTheTextHasNoSeams() {
    QFETCH(double, zoom);
    const std::optional<MeasuringFace> face = openMeasuringFaceAtPixels("DejaVu Sans", 11, false, false);
    QVERIFY(face);
    std::string text;
    for (int r = 0; r < 420; ++r) text += std::string(260, '#') + "\r\n";
    auto editor = editorWith(previewGlyphsOf(face, face->table), text, {470, 460});
    editor->setZoom(zoom > 0 ? zoom : editor->smallestZoom());
    if (zoom == 0) {
      QCOMPARE(editor->horizontalScrollBar()->maximum(), 0);
      QCOMPARE(editor->verticalScrollBar()->maximum(), 0);
    }
    const QImage shot = editor->viewport()->grab().toImage();
    // The rows the text covers in view, away from its first and last line.
    const QPointF origin = editor->textOrigin();
    const double pitch = face->table.lineHeight * editor->zoom() * shot.devicePixelRatio();
    const int top = static_cast<int>(std::ceil(origin.y() * shot.devicePixelRatio() + pitch));
    const int bottom = std::min(shot.height(), static_cast<int>(origin.y() * shot.devicePixelRatio() + 419 * pitch)) - 1;
    const int right = std::min(shot.width(), static_cast<int>((origin.x() + 200 * 6.0 * editor->zoom()) * shot.devicePixelRatio()));
    QVERIFY(bottom - top > 40 && right > 40);
    std::vector<double> means;
    for (int y = top; y < bottom; ++y) {
      double sum = 0;
      for (int x = static_cast<int>(origin.x() * shot.devicePixelRatio()) + 2; x < right; ++x) sum += qGray(shot.pixel(x, y));
      means.push_back(sum / (right - 2 - origin.x() * shot.devicePixelRatio()));
    }
    std::vector<double> sorted = means;
    std::sort(sorted.begin(), sorted.end());
    const double median = sorted[sorted.size() / 2];
    const double brightest = sorted.back();
    QVERIFY2(median < 235, qPrintable(QStringLiteral("median %1").arg(median)));
    QVERIFY2(brightest - median <= 20,
             qPrintable(QStringLiteral("a row of mean %1 against a median of %2").arg(brightest).arg(median)));
  }

  // Far out, glyphs are put into the zoomed image directly rather than
  // through the painter: pixel for pixel what the painter draws, over a
  // background and with glyphs overlapping, at any zoom.
  void glyphsPutIntoAnImageAreThoseThePainterDraws_data() {
    QTest::addColumn<double>("zoom");
    QTest::newRow("100 %") << 1.0;
    QTest::newRow("50 %") << 0.5;
    QTest::newRow("33 %") << 0.33;
    QTest::newRow("10 %") << 0.1;
    QTest::newRow("7.3 %") << 0.073;
  }
  void glyphsPutIntoAnImageAreThoseThePainterDraws() {
    QFETCH(double, zoom);
    const std::optional<MeasuringFace> face = openMeasuringFaceAtPixels("DejaVu Sans", 13, false, false);
    QVERIFY(face);
    const PreviewGlyphs glyphs = previewGlyphsOf(face, face->table);
    std::vector<unsigned char> codes;
    std::vector<QPointF> pens;
    for (int i = 0; i < 600; ++i) {
      codes.push_back(static_cast<unsigned char>("#MW@%&/x. "[i % 10]));
      // Pens closer than the glyphs are wide, some left of the image and some past it.
      pens.emplace_back(-20.0 + i * 3.37, 11.0 + (i % 7) * 13.0 + (i % 3) * 0.4);
    }
    const auto draw = [&](bool clipped) {
      QImage image(static_cast<int>(1700 * zoom), static_cast<int>(100 * zoom) + 2, QImage::Format_ARGB32_Premultiplied);
      image.fill(QColor(40, 90, 200, 100));
      QPainter painter(&image);
      if (clipped) painter.setClipRect(image.rect());  // the painter's own way
      painter.translate(3, -2);
      painter.scale(zoom, zoom);
      painter.setPen(QColor(30, 20, 10));
      glyphs.painter->drawGlyphs(painter, codes, pens);
      return image;
    };
    const QImage direct = draw(false);
    const QImage painted = draw(true);
    QVERIFY(direct != QImage(direct.size(), direct.format()));
    QCOMPARE(direct, painted);
  }

  void ctrlWheelZoomsAndThePlainWheelScrolls() {
    auto editor = editorWith(tenPixelGlyphs(), block(100, 200));
    ctrlWheel(*editor, 120);
    QCOMPARE(editor->zoomPercent(), 125);
    ctrlWheel(*editor, -120);
    ctrlWheel(*editor, -120);
    QCOMPARE(editor->zoomPercent(), 75);
    const int scrolled = editor->verticalScrollBar()->value();
    ctrlWheel(*editor, -120, Qt::NoModifier);
    QCOMPARE(editor->zoomPercent(), 75);
    QVERIFY(editor->verticalScrollBar()->value() > scrolled);
  }

  // The keys work anywhere in the window; the frame shows the zoom.
  void keysZoomAndTheCaptionShowsIt() {
    TestWindow w;
    MainWindow& main = *w.window;
    main.setPreviewText(QString::fromStdString(block(200, 200)));
    QVERIFY(QTest::qWaitForWindowActive(&main));
    QCOMPARE(main.previewFrame()->title(), QStringLiteral("Vorschau"));
    main.previewEditor()->setZoom(0.5);
    QCOMPARE(main.previewFrame()->title(), QStringLiteral("Vorschau (50 %)"));
    QWidget* elsewhere = main.control(ControlId::SizeSlider);
    elsewhere->setFocus();
    QTest::keyClick(elsewhere, Qt::Key_0, Qt::ControlModifier);
    QCOMPARE(main.previewFrame()->title(), QStringLiteral("Vorschau"));
    QTest::keyClick(elsewhere, Qt::Key_Plus, Qt::ControlModifier);
    QCOMPARE(main.previewFrame()->title(), QStringLiteral("Vorschau (125 %)"));
    QTest::keyClick(elsewhere, Qt::Key_Minus, Qt::ControlModifier);
    QTest::keyClick(elsewhere, Qt::Key_Minus, Qt::ControlModifier);
    QCOMPARE(main.previewFrame()->title(), QStringLiteral("Vorschau (75 %)"));
    QCOMPARE(main.previewEditor()->zoomInAction()->text(), QStringLiteral("Vergrößern"));
  }
};

QTEST_MAIN(PreviewZoomTest)
#include "preview_zoom_test.moc"
