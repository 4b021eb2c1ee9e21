// The preview on its own: exact placement with sub-pixel advances over long
// lines, painting only what is in view, and the read-only editor's selecting
// and copying with mouse and keys.
#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QTimer>
#include <QImage>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QStyleHints>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include <cmath>
#include <memory>
#include <numeric>
#include <string>

#include "tests/ui/recording_glyph_painter.h"
#include "ui/preview_editor.h"
#include "fonttext/measuring_face.h"
#include "ui/freetype_glyph_painter.h"

using namespace textoril;

Q_DECLARE_METATYPE(std::string)

namespace {

constexpr int64_t kUnits = 65536;

// Fractional advances that no whole-pixel rounding keeps in pace:
// "a" 7.230 px, "b" 3.612 px, "|" 5.3 px, everything else 6.5 px.
PreviewGlyphs fractionalGlyphs(std::shared_ptr<const GlyphPainter> painter) {
  PreviewGlyphs glyphs;
  glyphs.advance.fill(static_cast<int32_t>(6.5 * kUnits));
  glyphs.advance['a'] = static_cast<int32_t>(std::lround(7.230 * kUnits));
  glyphs.advance['b'] = static_cast<int32_t>(std::lround(3.612 * kUnits));
  glyphs.advance['|'] = static_cast<int32_t>(std::lround(5.3 * kUnits));
  glyphs.unitsPerPixel = kUnits;
  glyphs.lineHeight = 13;
  glyphs.ascent = 10;
  glyphs.painter = std::move(painter);
  return glyphs;
}

// Whole-pixel test glyphs: every code 10 px wide, so positions are easy to aim at.
PreviewGlyphs tenPixelGlyphs() {
  PreviewGlyphs glyphs;
  glyphs.advance.fill(10);
  glyphs.lineHeight = 12;
  glyphs.ascent = 9;
  glyphs.painter = std::make_shared<RecordingGlyphPainter>();
  return glyphs;
}

struct Editor {
  std::unique_ptr<PreviewEditor> editor = std::make_unique<PreviewEditor>();
  Editor(PreviewGlyphs glyphs, std::string text, QSize size = {400, 200}) {
    editor->setGlyphs(std::move(glyphs));
    editor->setText(std::move(text));
    editor->resize(size);
    editor->show();
  }
  const RecordingGlyphPainter& recorder() const {
    return static_cast<const RecordingGlyphPainter&>(*editor->glyphs().painter);
  }
  // A point in the middle of the glyph boundary's line, `dx` px right of it.
  QPoint at(TextPosition p, int dx = 0) const {
    const QPointF origin = editor->textOrigin();
    return QPoint(static_cast<int>(origin.x() + editor->glyphX(p.line, p.column)) + dx,
                  static_cast<int>(origin.y() + (p.line + 0.5) * editor->glyphs().lineHeight));
  }
  void repaint() {
    recorder().drawn.clear();
    editor->viewport()->grab();
  }
};

}  // namespace

class PreviewEditorTest : public QObject {
  Q_OBJECT

 private slots:
  void linesSplitAtEveryLineEnd_data() {
    QTest::addColumn<std::string>("text");
    QTest::addColumn<int>("lines");
    QTest::addColumn<QString>("plain");
    QTest::newRow("empty") << std::string() << 1 << QString();
    QTest::newRow("crlf") << std::string("ab\r\ncd\r\n") << 3 << QStringLiteral("ab\ncd\n");
    QTest::newRow("lf and lone cr") << std::string("a\nb\rc") << 3 << QStringLiteral("a\nb\nc");
    QTest::newRow("empty lines") << std::string("\r\n\r\n") << 3 << QStringLiteral("\n\n");
    QTest::newRow("high codes") << std::string("\x80\xA0\xFC") << 1 << QStringLiteral("\u20AC\u00A0\u00FC");
  }

  void linesSplitAtEveryLineEnd() {
    QFETCH(std::string, text);
    QFETCH(int, lines);
    QFETCH(QString, plain);
    Editor e(tenPixelGlyphs(), text);
    QCOMPARE(e.editor->lineCount(), lines);
    QCOMPARE(e.editor->toPlainText(), plain);
    e.editor->selectAll();
    QCOMPARE(e.editor->selectedText(), plain);
  }

  // 10,000 glyphs of fractional advances: each one drawn at the exact running
  // sum, also at the far end of the line, and only those in view are drawn.
  void longLinesKeepPaceAndOnlyTheViewIsDrawn() {
    std::string line;
    for (int i = 0; i < 10000; ++i) line.push_back("ab|c"[i * 7 % 4]);
    std::string text;
    for (int r = 0; r < 3000; ++r) text += line + "\r\n";
    Editor e(fractionalGlyphs(std::make_shared<RecordingGlyphPainter>()), text);
    QCOMPARE(e.editor->lineCount(), 3001);

    std::vector<double> exact(line.size() + 1, 0.0);  // in px, summed in units
    int64_t units = 0;
    for (size_t i = 0; i < line.size(); ++i) {
      exact[i] = static_cast<double>(units) / kUnits;
      units += e.editor->glyphs().advance[static_cast<unsigned char>(line[i])];
    }
    exact[line.size()] = static_cast<double>(units) / kUnits;
    QCOMPARE(e.editor->glyphX(0, static_cast<int>(line.size())), exact.back());
    // Rounding each advance first would be hundreds of pixels off by now.
    QVERIFY(std::abs(exact.back() - 10000 * 6.5) > 100);

    QScrollBar* horizontal = e.editor->horizontalScrollBar();
    QScrollBar* vertical = e.editor->verticalScrollBar();
    const int viewWidth = e.editor->viewport()->width();
    QCOMPARE(horizontal->maximum(),
             static_cast<int>(std::ceil(exact.back())) + 2 * PreviewEditor::kTextMargin - viewWidth);
    QCOMPARE(vertical->maximum(),
             3001 * 13 + 2 * PreviewEditor::kTextMargin - e.editor->viewport()->height());

    for (auto [hx, vy] : {std::pair{0, 0}, std::pair{horizontal->maximum(), vertical->maximum()},
                          std::pair{horizontal->maximum() / 2 + 3, vertical->maximum() / 3 + 5}}) {
      horizontal->setValue(hx);
      vertical->setValue(vy);
      e.repaint();
      const auto rows = e.recorder().rows();
      QVERIFY(!rows.empty());
      QVERIFY(rows.size() <= static_cast<size_t>(e.editor->viewport()->height() / 13 + 2));
      const QPointF origin = e.editor->textOrigin();
      for (const auto& [baseline, drawn] : rows) {
        QVERIFY(drawn.size() <= static_cast<size_t>(viewWidth / 3 + 16));  // the view and a little slack
        // Which glyph is drawn first tells the column; every pen follows from it.
        const double firstX = drawn.front().pen.x() - origin.x();
        const auto column = static_cast<size_t>(std::lower_bound(exact.begin(), exact.end(), firstX - 1e-6) -
                                                exact.begin());
        // Nothing in view is left out.
        const size_t lastColumn = column + drawn.size() - 1;
        QVERIFY(column == 0 || drawn.front().pen.x() <= 0);
        QVERIFY(lastColumn + 1 == line.size() || origin.x() + exact[lastColumn + 1] >= viewWidth);
        for (size_t k = 0; k < drawn.size(); ++k) {
          QCOMPARE(drawn[k].code, static_cast<unsigned char>(line[column + k]));
          QVERIFY2(std::abs(drawn[k].pen.x() - origin.x() - exact[column + k]) <= 1e-6,
                   qPrintable(QStringLiteral("glyph %1 at %2, sum %3")
                                  .arg(column + k).arg(drawn[k].pen.x() - origin.x()).arg(exact[column + k])));
        }
        const double line0 = std::fmod(baseline - 10 - origin.y(), 13.0);
        QCOMPARE(line0, 0.0);
      }
    }
  }

  // The glyphs land where they are told: bars 5.3 px apart stay 5.3 px apart
  // in the picture, with no drift along 150 of them.
  void glyphsLandAtFractionalPositions() {
    const std::optional<MeasuringFace> font = openMeasuringFaceAtPixels("DejaVu Sans", 12, false, false);
    QVERIFY(font.has_value());
    Editor e(fractionalGlyphs(std::make_shared<FreeTypeGlyphPainter>(font->face)), std::string(150, '|'), {900, 80});
    const QImage image = e.editor->viewport()->grab().toImage().convertToFormat(QImage::Format_Grayscale8);
    const QPointF origin = e.editor->textOrigin();
    // Ink centre of each bar, from the columns of its own cell.
    std::vector<double> offsets;
    const int y0 = static_cast<int>(origin.y()) + 4;
    const int y1 = static_cast<int>(origin.y()) + 10;
    for (int i = 0; i < 150; ++i) {
      const double cellLeft = origin.x() + i * 5.3;
      if (cellLeft + 5.3 > image.width()) break;
      double weight = 0;
      double moment = 0;
      for (int x = static_cast<int>(std::ceil(cellLeft)); x < static_cast<int>(std::ceil(cellLeft + 5.3)); ++x) {
        for (int y = y0; y < y1; ++y) {
          const double ink = 255 - image.pixelColor(x, y).red();
          weight += ink;
          moment += ink * (x + 0.5);
        }
      }
      QVERIFY2(weight > 0, qPrintable(QStringLiteral("no ink for bar %1").arg(i)));
      offsets.push_back(moment / weight - cellLeft);
    }
    QVERIFY(offsets.size() > 100);
    const double mean = std::accumulate(offsets.begin(), offsets.end(), 0.0) / static_cast<double>(offsets.size());
    for (size_t i = 0; i < offsets.size(); ++i) {
      QVERIFY2(std::abs(offsets[i] - mean) <= 0.5,
               qPrintable(QStringLiteral("bar %1 is %2 px off").arg(i).arg(offsets[i] - mean)));
    }
  }

  // Glyphs as the browser draws them: where the advance came from the strike
  // (Tahoma at 11 px), its one-bit image; outlines (Liberation Sans) anti-
  // aliased; each pen snapped to a quarter pixel; in the painter's colour.
  void glyphsAreDrawnAsTheBrowserDrawsThem() {
    const std::optional<MeasuringFace> tahoma = openMeasuringFaceAtPixels("Tahoma", 11, false, false);
    const std::optional<MeasuringFace> arial = openMeasuringFaceAtPixels("Arial", 13, false, false);
    QVERIFY(tahoma.has_value() && arial.has_value());
    const std::string codes = "kMH%";
    for (unsigned char code : codes) QVERIFY(tahoma->face->advanceFromStrike(code));
    auto render = [&](const MeasuringFace& font, double penX, QColor colour = Qt::black) {
      QImage image(64, 18, QImage::Format_RGB32);
      image.fill(Qt::white);
      QPainter painter(&image);
      painter.setPen(colour);
      const std::vector<unsigned char> bytes(codes.begin(), codes.end());
      const std::vector<QPointF> pens = {{penX, 13}, {penX + 12, 13}, {penX + 24, 13}, {penX + 36, 13}};
      FreeTypeGlyphPainter(font.face).drawGlyphs(painter, bytes, pens);
      return image;
    };
    auto greyLevels = [](const QImage& image) {
      int grey = 0;
      int ink = 0;
      for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
          const int value = image.pixelColor(x, y).red();
          if (value < 255) ++ink;
          if (value > 0 && value < 255) ++grey;
        }
      }
      return std::pair{grey, ink};
    };
    const auto [strikeGrey, strikeInk] = greyLevels(render(*tahoma, 2));
    QVERIFY(strikeInk > 20);
    QCOMPARE(strikeGrey, 0);
    QVERIFY(greyLevels(render(*arial, 2)).first > 0);

    // Pens snap to the nearest quarter pixel: 2.3 draws as 2.25, not as 2.
    const QImage quarter = render(*arial, 2.25);
    QCOMPARE(render(*arial, 2.3), quarter);
    QCOMPARE(render(*arial, 2.2), quarter);
    QVERIFY(render(*arial, 2.0) != quarter);
    // A whole pixel further is the same picture a column further.
    QCOMPARE(render(*arial, 3.25).copy(1, 0, 63, 18), quarter.copy(0, 0, 63, 18));

    // The painter's colour, coverage as its alpha: red ink has no green or blue.
    const QImage red = render(*arial, 2, Qt::red);
    bool sawRed = false;
    for (int y = 0; y < red.height(); ++y) {
      for (int x = 0; x < red.width(); ++x) {
        const QColor pixel = red.pixelColor(x, y);
        QCOMPARE(pixel.red(), 255);
        QCOMPARE(pixel.green(), pixel.blue());
        sawRed = sawRed || pixel.green() < 128;
      }
    }
    QVERIFY(sawRed);
  }

  // Keys from the start of "abc\r\ndefg\r\nhi": where the selection ends up.
  void keysSelect_data() {
    QTest::addColumn<QList<QKeyCombination>>("keys");
    QTest::addColumn<QString>("selected");
    using K = QKeyCombination;
    const auto shift = Qt::ShiftModifier;
    QTest::newRow("ctrl+a") << QList<K>{K(Qt::ControlModifier, Qt::Key_A)} << QStringLiteral("abc\ndefg\nhi");
    QTest::newRow("shift+right twice") << QList<K>{K(Qt::Key_Right), K(shift, Qt::Key_Right), K(shift, Qt::Key_Right)}
                                       << QStringLiteral("bc");
    QTest::newRow("shift+right over the line end")
        << QList<K>{K(Qt::Key_End), K(shift, Qt::Key_Right), K(shift, Qt::Key_Right)} << QStringLiteral("\nd");
    QTest::newRow("shift+down keeps the column")
        << QList<K>{K(Qt::Key_Right), K(shift, Qt::Key_Down)} << QStringLiteral("bc\nd");
    QTest::newRow("shift+down to a shorter line")
        << QList<K>{K(Qt::Key_Down), K(Qt::Key_End), K(shift, Qt::Key_Down)} << QStringLiteral("\nhi");
    QTest::newRow("shift+left back over the line end")
        << QList<K>{K(Qt::Key_Down), K(shift, Qt::Key_Left), K(shift, Qt::Key_Left)} << QStringLiteral("c\n");
    QTest::newRow("shift+end") << QList<K>{K(Qt::Key_Down), K(Qt::Key_Right), K(shift, Qt::Key_End)}
                               << QStringLiteral("efg");
    QTest::newRow("ctrl+shift+end")
        << QList<K>{K(Qt::Key_Right), K(Qt::ShiftModifier | Qt::ControlModifier, Qt::Key_End)}
        << QStringLiteral("bc\ndefg\nhi");
    QTest::newRow("a plain move drops the selection")
        << QList<K>{K(shift, Qt::Key_Right), K(Qt::Key_Right)} << QString();
    // Left and Right first collapse a selection to its edge, moving no further.
    QTest::newRow("left collapses to the start")
        << QList<K>{K(Qt::Key_Right), K(shift, Qt::Key_Right), K(shift, Qt::Key_Right), K(Qt::Key_Left),
                    K(shift, Qt::Key_End)}
        << QStringLiteral("bc");
    QTest::newRow("right collapses to the end")
        << QList<K>{K(Qt::Key_End), K(shift, Qt::Key_Left), K(shift, Qt::Key_Left), K(Qt::Key_Right),
                    K(shift, Qt::Key_Home)}
        << QStringLiteral("abc");
    QTest::newRow("ctrl+shift+right selects a word")
        << QList<K>{K(Qt::ShiftModifier | Qt::ControlModifier, Qt::Key_Right)} << QStringLiteral("abc");
    QTest::newRow("typing changes nothing")
        << QList<K>{K(shift, Qt::Key_Right), K(Qt::Key_X), K(Qt::Key_Backspace), K(Qt::Key_Delete),
                    K(Qt::Key_Return)}
        << QStringLiteral("a");
  }

  void keysSelect() {
    QFETCH(QList<QKeyCombination>, keys);
    QFETCH(QString, selected);
    Editor e(tenPixelGlyphs(), "abc\r\ndefg\r\nhi");
    e.editor->setFocus();
    for (QKeyCombination key : keys) QTest::keyClick(e.editor.get(), key.key(), key.keyboardModifiers());
    QCOMPARE(e.editor->selectedText(), selected);
    QCOMPARE(e.editor->text(), std::string("abc\r\ndefg\r\nhi"));
  }

  void mouseSelectsAndCopySendsPlainText() {
    Editor e(tenPixelGlyphs(), "abc\r\ndefg\r\nhi\xFC");
    QWidget* view = e.editor->viewport();
    QSignalSpy moved(e.editor.get(), &PreviewEditor::cursorPositionChanged);
    // A press lands on the nearer glyph boundary.
    QTest::mousePress(view, Qt::LeftButton, {}, e.at({0, 1}, 4));
    QCOMPARE(e.editor->cursorPosition(), (TextPosition{0, 1}));
    QTest::mouseMove(view, e.at({0, 1}, 6));
    QCOMPARE(e.editor->cursorPosition(), (TextPosition{0, 2}));
    QTest::mouseMove(view, e.at({1, 2}));
    QTest::mouseRelease(view, Qt::LeftButton, {}, e.at({1, 2}));
    QCOMPARE(e.editor->selectedText(), QStringLiteral("bc\nde"));
    QVERIFY(moved.count() >= 2);

    QTest::mouseClick(view, Qt::LeftButton, Qt::ShiftModifier, e.at({2, 3}));
    QCOMPARE(e.editor->selectedText(), QStringLiteral("bc\ndefg\nhi\u00FC"));
    QTest::keyClick(e.editor.get(), Qt::Key_C, Qt::ControlModifier);
    // Copied as the result text is: "\r\n" line ends.
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("bc\r\ndefg\r\nhi\u00FC"));

    // Beyond the text: clamped to the last line's end; a plain click drops the selection.
    QTest::mouseClick(view, Qt::LeftButton, {}, QPoint(390, 190));
    QCOMPARE(e.editor->cursorPosition(), (TextPosition{2, 3}));
    QVERIFY(!e.editor->hasSelection());
    // Copy without a selection leaves the clipboard alone.
    QTest::keyClick(e.editor.get(), Qt::Key_C, Qt::ControlModifier);
    // Copied as the result text is: "\r\n" line ends.
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("bc\r\ndefg\r\nhi\u00FC"));
  }

  // Ctrl+Right goes to the next word's start (blanks skipped, a line end is a
  // stop), Ctrl+Left back to a word's start, through the same stops.
  void ctrlArrowsMoveByWords() {
    Editor e(tenPixelGlyphs(), "ab  cd\xA0\xA0" "ef\r\n  gh");
    e.editor->setFocus();
    const QList<TextPosition> stops = {{0, 0}, {0, 4}, {0, 8}, {0, 10}, {1, 0}, {1, 2}, {1, 4}};
    for (qsizetype i = 1; i < stops.size(); ++i) {
      QTest::keyClick(e.editor.get(), Qt::Key_Right, Qt::ControlModifier);
      QCOMPARE(e.editor->cursorPosition(), stops[i]);
    }
    QTest::keyClick(e.editor.get(), Qt::Key_Right, Qt::ControlModifier);  // at the end: stays
    QCOMPARE(e.editor->cursorPosition(), stops.back());
    for (qsizetype i = stops.size() - 2; i >= 0; --i) {
      QTest::keyClick(e.editor.get(), Qt::Key_Left, Qt::ControlModifier);
      QCOMPARE(e.editor->cursorPosition(), stops[i]);
    }
  }

  void tripleClickSelectsTheLineAndDragExtendsByLines() {
    Editor e(tenPixelGlyphs(), "ab cd\r\nefg\r\nhi\r\nlast");
    QWidget* view = e.editor->viewport();
    QTest::mouseDClick(view, Qt::LeftButton, {}, e.at({1, 1}));
    QCOMPARE(e.editor->selectedText(), QStringLiteral("efg"));
    QTest::mousePress(view, Qt::LeftButton, {}, e.at({1, 1}));
    // The line with its line end, so it copies as a line of the text.
    QCOMPARE(e.editor->selectedText(), QStringLiteral("efg\n"));
    QCOMPARE(e.editor->selectedBytes(), std::string("efg\r\n"));
    QTest::mouseMove(view, e.at({2, 1}));
    QCOMPARE(e.editor->selectedText(), QStringLiteral("efg\nhi\n"));
    QTest::mouseMove(view, e.at({0, 4}));
    QCOMPARE(e.editor->selectedText(), QStringLiteral("ab cd\nefg\n"));
    QTest::mouseRelease(view, Qt::LeftButton, {}, e.at({0, 4}));
    // The last line has no line end to take.
    QTest::mouseDClick(view, Qt::LeftButton, {}, e.at({3, 1}));
    QTest::mouseClick(view, Qt::LeftButton, {}, e.at({3, 1}));
    QCOMPARE(e.editor->selectedText(), QStringLiteral("last"));
    // A double click drags on by whole runs.
    QTest::qWait(QGuiApplication::styleHints()->mouseDoubleClickInterval() + 50);
    QTest::mouseDClick(view, Qt::LeftButton, {}, e.at({0, 1}));
    QTest::mouseMove(view, e.at({0, 4}));
    QCOMPARE(e.editor->selectedText(), QStringLiteral("ab cd"));
    QTest::mouseRelease(view, Qt::LeftButton, {}, e.at({0, 4}));
  }

  // A drag held below the viewport goes on scrolling and selecting without
  // further mouse moves.
  void dragPastTheEdgeScrolls() {
    std::string text;
    for (int r = 0; r < 200; ++r) text += "line " + std::to_string(r) + "\r\n";
    Editor e(tenPixelGlyphs(), text, {300, 120});
    QWidget* view = e.editor->viewport();
    QTest::mousePress(view, Qt::LeftButton, {}, e.at({0, 1}));
    QTest::mouseMove(view, QPoint(50, view->height() + 15));
    const int first = e.editor->verticalScrollBar()->value();
    QTRY_VERIFY(e.editor->verticalScrollBar()->value() > first + 3 * 12);
    const int later = e.editor->cursorPosition().line;
    QTRY_VERIFY(e.editor->cursorPosition().line > later);
    QTest::mouseRelease(view, Qt::LeftButton, {}, QPoint(50, view->height() + 15));
    const int stopped = e.editor->verticalScrollBar()->value();
    QTest::qWait(200);
    QCOMPARE(e.editor->verticalScrollBar()->value(), stopped);
    QVERIFY(e.editor->selectedText().startsWith(QStringLiteral("ine 0\nline 1\n")));
  }

  // Selected line ends are highlighted after the line's text, so a selected
  // empty line is seen; unselected ones are not.
  void selectedEmptyLinesAreHighlighted() {
    PreviewGlyphs glyphs = tenPixelGlyphs();
    glyphs.painter = nullptr;
    Editor e(glyphs, "ab\r\n\r\ncd\r\n\r\n");
    e.editor->setSelection({0, 1}, {2, 1});
    const QImage image = e.editor->viewport()->grab().toImage();
    const QColor highlight = e.editor->palette().color(QPalette::Highlight);
    const QPointF origin = e.editor->textOrigin();
    auto pixel = [&](int line, double x) {
      return image.pixelColor(static_cast<int>(origin.x() + x), static_cast<int>(origin.y() + (line + 0.5) * 12));
    };
    QCOMPARE(pixel(0, 25), highlight);  // "b" and the line end after it
    QCOMPARE(pixel(1, 3), highlight);   // the empty line between
    QVERIFY(pixel(1, 15) != highlight);
    QCOMPARE(pixel(2, 5), highlight);   // "c"
    QVERIFY(pixel(2, 15) != highlight);
    QVERIFY(pixel(3, 3) != highlight);  // the empty line after the selection
  }

  void caretBlinksWhileFocused() {
    QGuiApplication::styleHints()->setCursorFlashTime(200);
    Editor e(tenPixelGlyphs(), "abc");
    e.editor->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(e.editor.get()));
    e.editor->setFocus();
    QVERIFY(e.editor->caretShown());
    QTRY_VERIFY_WITH_TIMEOUT(!e.editor->caretShown(), 1000);
    QTRY_VERIFY_WITH_TIMEOUT(e.editor->caretShown(), 1000);
    // A move shows it at once.
    QTRY_VERIFY_WITH_TIMEOUT(!e.editor->caretShown(), 1000);
    QTest::keyClick(e.editor.get(), Qt::Key_Right);
    QVERIFY(e.editor->caretShown());
    e.editor->clearFocus();
    QVERIFY(!e.editor->caretShown());
  }

  // What a screen reader reads: the text with "\n" line ends, its lines,
  // caret and selection, and every character's cell where the table puts the
  // glyph (fractional advances, so rounding each glyph would drift).
  void assistiveTechnologyReadsTheText() {
    Editor e(fractionalGlyphs(std::make_shared<RecordingGlyphPainter>()), "ab|\r\n\r\nba\xFC\r\n");
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(e.editor.get());
    QVERIFY(accessible != nullptr);
    QCOMPARE(accessible->role(), QAccessible::EditableText);
    QCOMPARE(accessible->text(QAccessible::Name), QStringLiteral("Vorschau"));
    QVERIFY(accessible->state().readOnly);
    QVERIFY(accessible->state().multiLine);
    QAccessibleTextInterface* text = accessible->textInterface();
    QVERIFY(text != nullptr);
    QCOMPARE(text->characterCount(), 9);
    QCOMPARE(text->text(0, 9), QStringLiteral("ab|\n\nba\u00FC\n"));
    QCOMPARE(text->text(2, 5), QStringLiteral("|\n\n"));

    int start = -1;
    int end = -1;
    QCOMPARE(text->textAtOffset(6, QAccessible::LineBoundary, &start, &end), QStringLiteral("ba\u00FC\n"));
    QCOMPARE(std::pair(start, end), std::pair(5, 9));
    QCOMPARE(text->textBeforeOffset(6, QAccessible::LineBoundary, &start, &end), QStringLiteral("\n"));
    QCOMPARE(std::pair(start, end), std::pair(4, 5));
    QCOMPARE(text->textAfterOffset(1, QAccessible::LineBoundary, &start, &end), QStringLiteral("\n"));
    QCOMPARE(text->textAtOffset(3, QAccessible::LineBoundary, &start, &end), QStringLiteral("ab|\n"));

    // Caret and selection both ways.
    text->setSelection(0, 1, 6);
    QCOMPARE(e.editor->selectedText(), QStringLiteral("b|\n\nb"));
    QCOMPARE(text->cursorPosition(), 6);
    QCOMPARE(text->selectionCount(), 1);
    text->setCursorPosition(5);
    QCOMPARE(e.editor->cursorPosition(), (TextPosition{2, 0}));
    QCOMPARE(text->selectionCount(), 0);
    e.editor->setSelection({2, 3}, {0, 2});
    text->selection(0, &start, &end);
    QCOMPARE(std::pair(start, end), std::pair(2, 8));

    // Cells: "a" 7.230 px, "b" 3.612 px, "|" 5.3 px, from the text's origin.
    const QPointF origin = e.editor->textOrigin();
    const double lefts[] = {0.0, 7.230, 7.230 + 3.612};
    const double rights[] = {7.230, 7.230 + 3.612, 7.230 + 3.612 + 5.3};
    for (int offset = 0; offset < 3; ++offset) {
      const QRect cell = text->characterRect(offset);
      const QPoint topLeft = e.editor->viewport()->mapToGlobal(
          QPoint(static_cast<int>(std::floor(origin.x() + lefts[offset])), static_cast<int>(origin.y())));
      QCOMPARE(cell.topLeft(), topLeft);
      QCOMPARE(cell.right() + 1 - cell.left(),
               static_cast<int>(std::ceil(origin.x() + rights[offset]) - std::floor(origin.x() + lefts[offset])));
      QCOMPARE(cell.height(), 13);
      QCOMPARE(text->offsetAtPoint(e.editor->viewport()->mapToGlobal(
                   QPoint(static_cast<int>(origin.x() + (lefts[offset] + rights[offset]) / 2),
                          static_cast<int>(origin.y() + 6)))),
               offset);
    }
    const QRect second = text->characterRect(6);  // "a" on the third line
    QCOMPARE(second.top(), e.editor->viewport()->mapToGlobal(QPoint(0, static_cast<int>(origin.y()) + 2 * 13)).y());
    QCOMPARE(text->offsetAtPoint(e.editor->viewport()->mapToGlobal(QPoint(350, 5))), -1);  // beyond the line
  }

  void doubleClickSelectsARun() {
    Editor e(tenPixelGlyphs(), "ab  cde\xA0\xA0x");
    QTest::mouseDClick(e.editor->viewport(), Qt::LeftButton, {}, e.at({0, 5}, 2));
    QCOMPARE(e.editor->selectedText(), QStringLiteral("cde"));
    QTest::mouseDClick(e.editor->viewport(), Qt::LeftButton, {}, e.at({0, 7}, 2));
    QCOMPARE(e.editor->selectedText(), QStringLiteral("\u00A0\u00A0"));
  }

  // Moving the cursor by keys keeps it in view.
  void keyboardScrollsToTheCursor() {
    std::string text;
    for (int r = 0; r < 100; ++r) text += std::string(100, 'x') + "\r\n";
    Editor e(tenPixelGlyphs(), text);
    e.editor->setFocus();
    QTest::keyClick(e.editor.get(), Qt::Key_End, Qt::ControlModifier);
    QCOMPARE(e.editor->verticalScrollBar()->value(), e.editor->verticalScrollBar()->maximum());
    QTest::keyClick(e.editor.get(), Qt::Key_Up);
    QTest::keyClick(e.editor.get(), Qt::Key_End);
    QCOMPARE(e.editor->horizontalScrollBar()->value(), e.editor->horizontalScrollBar()->maximum());
    QTest::keyClick(e.editor.get(), Qt::Key_Home, Qt::ControlModifier);
    QCOMPARE(e.editor->verticalScrollBar()->value(), 0);
    QCOMPARE(e.editor->horizontalScrollBar()->value(), 0);
  }

  // From the keyboard the context menu opens under the caret, wherever the
  // mouse is: Shift+F10, and the Menu key (the platform hands it over as a
  // keyboard context-menu event at the pointer's place); scrolled and zoomed
  // too. The mouse's own menu stays where it was clicked.
  void keyboardOpensTheContextMenuAtTheCaret_data() {
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("scrolled");
    QTest::newRow("Shift+F10") << "shift-f10" << false;
    QTest::newRow("Menu key") << "menu-key" << false;
    QTest::newRow("Menu key, scrolled and zoomed") << "menu-key" << true;
    QTest::newRow("mouse") << "mouse" << false;
  }

  void keyboardOpensTheContextMenuAtTheCaret() {
    QFETCH(QString, how);
    QFETCH(bool, scrolled);
    std::string text;
    for (int r = 0; r < 60; ++r) text += std::string(80, 'x') + "\r\n";
    Editor e(tenPixelGlyphs(), text);
    e.editor->move(0, 0);
    e.editor->setFocus();
    e.editor->setSelection({3, 5}, {3, 5});
    if (scrolled) {
      e.editor->setZoom(2.0);
      e.editor->setSelection({40, 50}, {40, 50});
      QTest::keyClick(e.editor.get(), Qt::Key_Right);  // scrolls the caret into view
    }
    const QPoint pointer = e.editor->viewport()->mapToGlobal(QPoint(300, 150));
    QPoint shownAt(-1, -1);
    QTimer::singleShot(0, [&] {
      QWidget* popup = nullptr;
      QTRY_VERIFY_WITH_TIMEOUT((popup = QApplication::activePopupWidget()) != nullptr, 5000);
      shownAt = popup->pos();
      popup->close();
    });
    if (how == QLatin1String("shift-f10")) {
      QTest::keyClick(e.editor.get(), Qt::Key_F10, Qt::ShiftModifier);
    } else {
      const bool keyboard = how == QLatin1String("menu-key");
      QContextMenuEvent event(keyboard ? QContextMenuEvent::Keyboard : QContextMenuEvent::Mouse,
                              e.editor->mapFromGlobal(pointer), pointer);
      QApplication::sendEvent(keyboard ? static_cast<QWidget*>(e.editor.get()) : e.editor->viewport(), &event);
    }
    const QRect caret = e.editor->caretRect();
    QVERIFY(e.editor->viewport()->rect().contains(caret.topLeft()));
    const QPoint underCaret = e.editor->viewport()->mapToGlobal(QPoint(caret.left(), caret.bottom() + 1));
    QCOMPARE(shownAt, how == QLatin1String("mouse") ? pointer : underCaret);
  }

  void tabLeavesThePreview() {
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* before = new QPushButton(QStringLiteral("vorher"));
    auto* preview = new PreviewEditor;
    auto* after = new QPushButton(QStringLiteral("nachher"));
    layout->addWidget(before);
    layout->addWidget(preview);
    layout->addWidget(after);
    preview->setText("a\tb");
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    preview->setFocus();
    QTest::keyClick(preview, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), after);
    preview->setFocus();
    QTest::keyClick(preview, Qt::Key_Backtab);
    QCOMPARE(QApplication::focusWidget(), before);
    QCOMPARE(preview->text(), std::string("a\tb"));
  }
};

QTEST_MAIN(PreviewEditorTest)
#include "preview_editor_test.moc"
