// Font loading, Windows-1252 decoding and the Qt text measurement behind the
// glyph width table, including the promise that matters most: text laid out
// in the preview is exactly as wide as the table says.
#include <QApplication>
#include <QFontInfo>
#include <QFontMetrics>
#include <QPlainTextEdit>
#include <QScreen>
#include <QTest>
#include <QTextBlock>
#include <QTextLayout>

#include <string>

#include "assets/assets.h"
#include "engine/glyph_width_table.h"
#include "fonttext/measuring_font.h"
#include "fonttext/qt_text_measurer.h"
#include "fonttext/windows1252.h"
#include "tests/ui/scripted_dialogs.h"
#include "ui/main_window.h"
#include "ui/program_state.h"

using namespace textoril;

namespace {

GlyphWidthTable measure(const std::optional<QFont>& font, const QPaintDevice* surface) {
  QtTextMeasurer measurer(font ? &*font : nullptr, surface);
  return buildGlyphWidthTable(measurer);
}

int maxPrintableAdvance(const GlyphWidthTable& table) {
  int widest = 0;
  for (int code = 33; code <= 126; ++code) widest = std::max(widest, table.advanceWidth[code]);
  return widest;
}

}  // namespace

class FontMeasureTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { initAssetResources(); }

  void windows1252DecodesEveryByte() {
    const std::pair<unsigned char, char16_t> cases[] = {
        {0x00, 0x0000}, {0x09, 0x0009}, {0x41, u'A'},   {0x7F, 0x007F}, {0x80, 0x20AC}, {0x81, 0x0081},
        {0x8A, 0x0160}, {0x8D, 0x008D}, {0x8F, 0x008F}, {0x90, 0x0090}, {0x96, 0x2013}, {0x9D, 0x009D},
        {0x9F, 0x0178}, {0xA0, 0x00A0}, {0xC4, u'Ä'},   {0xDF, u'ß'},   {0xFF, 0x00FF},
    };
    for (auto [code, expected] : cases) QCOMPARE(windows1252ToUnicode(code), expected);
    // No two codes share a character, so the clipboard's text can be turned back into the bytes.
    std::string all;
    for (int code = 0; code < 256; ++code) all.push_back(static_cast<char>(code));
    const QString decoded = decodeWindows1252(all);
    QCOMPARE(decoded.size(), 256);
    QCOMPARE(QSet<QChar>(decoded.begin(), decoded.end()).size(), 256);
    QCOMPARE(decodeWindows1252("a\xA0_\r\n"), QStringLiteral("a\u00A0_\r\n"));
  }

  void emHeightRoundsPointsAtTheScreenResolution() {
    QCOMPARE(emHeightPixels(8, 96.0), 11);   // 10.67
    QCOMPARE(emHeightPixels(10, 96.0), 13);  // 13.33
    QCOMPARE(emHeightPixels(9, 96.0), 12);   // exactly 12
    QCOMPARE(emHeightPixels(8, 120.0), 13);  // 13.33
    QCOMPARE(emHeightPixels(3, 84.0), 4);    // 3.5 rounds up
  }

  void loadedFontCarriesTheRequest() {
    std::optional<QFont> slot;
    QVERIFY(loadMeasuringFont(slot, QStringLiteral("Tahoma"), 8, FontStyle{true, true, true, true}, 96.0));
    QVERIFY(slot.has_value());
    QCOMPARE(slot->family(), QStringLiteral("Tahoma"));
    QCOMPARE(slot->pixelSize(), 11);
    QCOMPARE(slot->weight(), QFont::Bold);
    QVERIFY(slot->italic() && slot->underline() && slot->strikeOut());
    QVERIFY(!slot->kerning());
    QCOMPARE(slot->hintingPreference(), QFont::PreferFullHinting);

    QVERIFY(loadMeasuringFont(slot, QStringLiteral("Arial"), 10, FontStyle{}, 96.0));
    QCOMPARE(slot->pixelSize(), 13);
    QCOMPARE(slot->weight(), QFont::Normal);
    QVERIFY(!slot->italic() && !slot->underline() && !slot->strikeOut());
    QCOMPARE(QFontInfo(*slot).family(), QStringLiteral("Liberation Sans"));  // metric-compatible stand-in
  }

  void failedLoadLeavesNoFont_data() {
    QTest::addColumn<QString>("face");
    QTest::addColumn<int>("points");
    QTest::newRow("empty face name") << QString() << 8;
    QTest::newRow("zero points") << QStringLiteral("Tahoma") << 0;
    QTest::newRow("negative points") << QStringLiteral("Tahoma") << -5;
    QTest::newRow("beyond any font engine") << QStringLiteral("Tahoma") << 100000;
  }

  void failedLoadLeavesNoFont() {
    QFETCH(QString, face);
    QFETCH(int, points);
    std::optional<QFont> slot;
    QVERIFY(loadMeasuringFont(slot, QStringLiteral("Tahoma"), 8, FontStyle{}, 96.0));
    QVERIFY(!loadMeasuringFont(slot, face, points, FontStyle{}, 96.0));
    QVERIFY(!slot.has_value());  // the old font was released first
  }

  void tableFromTheWindowSurface() {
    ProgramState state;
    prepareProgramState(state);
    ScriptedDialogs dialogs;
    MainWindow window(state, dialogs);
    const GlyphWidthTable table = measure(state.measuringFont, &window);
    const QFontMetrics metrics(*state.measuringFont, &window);

    QCOMPARE(table.advanceWidth[0], 0);
    QCOMPARE(table.advanceWidth['W'], metrics.horizontalAdvance(QLatin1Char('W')));
    QCOMPARE(table.advanceWidth[0x80], metrics.horizontalAdvance(QChar(0x20AC)));
    QVERIFY(table.advanceWidth['i'] < table.advanceWidth['W']);
    // A tab is a glyph like any other here, never a jump to a tab stop.
    QVERIFY(table.advanceWidth['\t'] <= maxPrintableAdvance(table));
    QVERIFY(metrics.horizontalAdvance(QStringLiteral("\t")) > maxPrintableAdvance(table) ||
            table.advanceWidth['\t'] == metrics.horizontalAdvance(QChar('\t')));
    QCOMPARE(table.lineHeight, metrics.height());
    QVERIFY(table.maxAdvance >= maxPrintableAdvance(table));
    QCOMPARE(table.cellAspect, static_cast<float>(static_cast<double>(table.maxAdvance) / table.lineHeight));

    // Measuring again gives the same table.
    const GlyphWidthTable again = measure(state.measuringFont, &window);
    QCOMPARE(again.advanceWidth, table.advanceWidth);
    QCOMPARE(again.maxAdvance, table.maxAdvance);
    QCOMPARE(again.lineHeight, table.lineHeight);
    QCOMPARE(again.cellAspect, table.cellAspect);
  }

  void measurerReportsTheWholeStringAndItsLine() {
    std::optional<QFont> font;
    QVERIFY(loadMeasuringFont(font, QStringLiteral("Tahoma"), 8, FontStyle{}, 96.0));
    QImage surface(8, 8, QImage::Format_RGB32);
    QtTextMeasurer measurer(&*font, &surface);
    QVERIFY(measurer.openSurface());
    measurer.selectFont();
    const TextExtent one = measurer.measure("W");
    const TextExtent three = measurer.measure("W\ti");
    QCOMPARE(three.width, one.width + measurer.measure("\t").width + measurer.measure("i").width);
    QCOMPARE(three.height, one.height);
    measurer.closeSurface();

    QtTextMeasurer noSurface(&*font, nullptr);
    QVERIFY(!noSurface.openSurface());
    const GlyphWidthTable empty = measure(font, nullptr);
    QCOMPARE(empty.maxAdvance, 0);
    QCOMPARE(empty.lineHeight, 0);
  }

  // The character picture keeps its proportions only if the preview lays out
  // each line exactly as wide as the sum of the table's advances.
  void previewLayoutMatchesTheTable_data() {
    QTest::addColumn<QString>("face");
    QTest::addColumn<int>("points");
    QTest::addColumn<bool>("bold");
    QTest::addColumn<bool>("italic");
    QTest::newRow("Tahoma 8") << "Tahoma" << 8 << false << false;
    QTest::newRow("Arial 10") << "Arial" << 10 << false << false;
    QTest::newRow("Tahoma 8 bold") << "Tahoma" << 8 << true << false;
    QTest::newRow("Arial 10 italic") << "Arial" << 10 << false << true;
    QTest::newRow("Tahoma 13") << "Tahoma" << 13 << false << false;
  }

  void previewLayoutMatchesTheTable() {
    QFETCH(QString, face);
    QFETCH(int, points);
    QFETCH(bool, bold);
    QFETCH(bool, italic);
    ProgramState state;
    prepareProgramState(state);
    QVERIFY(loadMeasuringFont(state.measuringFont, face, points, FontStyle{bold, italic, false, false}));
    ScriptedDialogs dialogs;
    MainWindow window(state, dialogs);
    window.applyMeasuringFontToPreview();
    const GlyphWidthTable table = measure(state.measuringFont, &window);

    // Pairs that kern in most fonts, ramp characters, blanks, and symbols above 127.
    const std::string lines[] = {
        "AVAVAV To Ty Wa LT 11 77 ..,,;;",
        "@@@WWWMMM###%%%888&&&$$$ooo===+++---:::...   ",
        "\xA0\xA0\xA0___   ___\xA0\xA0 ____",
        "\x80\x84\x85\x89\x8A\x99\xA9\xAD\xAE\xB0\xB5\xC4\xD6\xDC\xDF\xE4\xF6\xFC\xFF",
        "Mixed 0123456789 abcdefghijklmnopqrstuvwxyz ABCDEFGHIJKLMNOPQRSTUVWXYZ",
    };
    QString text;
    for (const std::string& line : lines) text += decodeWindows1252(line) + QLatin1Char('\n');
    window.setPreviewText(text);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    QTextBlock block = window.previewEditor()->document()->firstBlock();
    for (const std::string& line : lines) {
      QVERIFY(block.isValid());
      QTextLayout* layout = block.layout();
      QCOMPARE(layout->lineCount(), 1);
      int sum = 0;
      for (unsigned char code : line) sum += table.advanceWidth[code];
      // Where the line's last character ends, not its ink: a glyph that
      // reaches past its advance ("_" in Arial) widens naturalTextWidth only.
      const QTextLine laidOut = layout->lineAt(0);
      QCOMPARE(laidOut.cursorToX(laidOut.textLength()) - laidOut.cursorToX(0), static_cast<qreal>(sum));
      QCOMPARE(layout->lineAt(0).height(), static_cast<qreal>(table.lineHeight));
      block = block.next();
    }
  }
};

QTEST_MAIN(FontMeasureTest)
#include "font_measure_test.moc"
