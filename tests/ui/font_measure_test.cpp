// Font loading, Windows-1252 decoding and the text measurement behind the
// glyph width table, including the promise that matters most: text laid out
// in the preview is exactly as wide as the table says.
#include <QApplication>
#include <QFontInfo>
#include <QFontMetrics>
#include <QImage>
#include <QScreen>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "assets/assets.h"
#include "engine/glyph_width_table.h"
#include "fonttext/font_face.h"
#include "fonttext/measuring_face.h"
#include "fonttext/measuring_font.h"
#include "fonttext/windows1252.h"
#include "ui/windows1252_text.h"
#include "tests/ui/recording_glyph_painter.h"
#include "tests/ui/scripted_dialogs.h"
#include "ui/main_window.h"
#include "ui/preview_editor.h"
#include "ui/preview_glyphs.h"
#include "ui/program_state.h"

using namespace textoril;

namespace {

// Ink (darkness) of each column of a band of rows in a grey image.
std::vector<double> columnInk(const QImage& image, int top, int height) {
  std::vector<double> ink(static_cast<size_t>(image.width()), 0.0);
  for (int y = std::max(0, top); y < std::min(image.height(), top + height); ++y) {
    const uchar* pixels = image.constScanLine(y);
    for (int x = 0; x < image.width(); ++x) ink[static_cast<size_t>(x)] += 255 - pixels[x];
  }
  return ink;
}

// The ink-weighted centre of the first (or last) run of inked columns.
double inkCentre(const QImage& image, int top, int height, bool fromLeft) {
  const std::vector<double> ink = columnInk(image, top, height);
  const int n = static_cast<int>(ink.size());
  const double threshold = 255.0 * 0.25;
  int x = fromLeft ? 0 : n - 1;
  const int step = fromLeft ? 1 : -1;
  while (x >= 0 && x < n && ink[static_cast<size_t>(x)] < threshold) x += step;
  double weight = 0;
  double moment = 0;
  while (x >= 0 && x < n && ink[static_cast<size_t>(x)] >= threshold) {
    weight += ink[static_cast<size_t>(x)];
    moment += ink[static_cast<size_t>(x)] * (x + 0.5);
    x += step;
  }
  return weight > 0 ? moment / weight : -1000.0;
}
double firstInkCentre(const QImage& image, int top, int height) { return inkCentre(image, top, height, true); }
double lastInkCentre(const QImage& image, int top, int height) { return inkCentre(image, top, height, false); }

int maxPrintableAdvance(const GlyphWidthTable& table) {
  int widest = 0;
  for (int code = 33; code <= 126; ++code) widest = std::max(widest, table.advanceWidth[code]);
  return widest;
}

// A main window whose preview shows a measuring font.
struct WindowWithFont {
  ProgramState state;
  ScriptedDialogs dialogs;
  std::unique_ptr<MainWindow> window;

  // False when the font cannot be loaded or measured.
  bool open(const QString& face, int points, const FontStyle& style) {
    prepareProgramState(state);
    if (!loadMeasuringFont(state.measuringFont, face, points, style)) return false;
    window = std::make_unique<MainWindow>(state, dialogs);
    window->applyMeasuringFontToPreview();
    return state.measuringFace.has_value();
  }
};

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
    for (auto [code, expected] : cases) QCOMPARE(windows1252CodePoint(code), char32_t{expected});
    // No two codes share a character, so the clipboard's text can be turned back into the bytes.
    std::string all;
    for (int code = 0; code < 256; ++code) all.push_back(static_cast<char>(code));
    const QString decoded = decodeWindows1252(all);
    QCOMPARE(decoded.size(), 256);
    QCOMPARE(QSet<QChar>(decoded.begin(), decoded.end()).size(), 256);
    QCOMPARE(decodeWindows1252("a\xA0_\r\n"), QStringLiteral("a\u00A0_\r\n"));
    QVERIFY(encodeWindows1252(decoded) == all);
    // A character the code page lacks is written as "?".
    QCOMPARE(encodeWindows1252(QStringLiteral("a\u0100\u20AC")), std::string("a?\x80"));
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

  // The window measures its font as the batch tool does, at the screen's
  // resolution: the same table for the same face, points and style.
  void tableOfTheWindowFont() {
    ProgramState state;
    prepareProgramState(state);
    ScriptedDialogs dialogs;
    MainWindow window(state, dialogs);
    QVERIFY(state.measuringFace.has_value());
    const GlyphWidthTable table = state.measuringFace->table;
    const std::optional<MeasuringFace> shared =
        openMeasuringFace({"Tahoma", 8, false, false, screenDpiY()});
    QVERIFY(shared.has_value());
    QCOMPARE(table.advanceWidth, shared->table.advanceWidth);
    QCOMPARE(table.lineHeight, shared->table.lineHeight);
    QCOMPARE(state.measuringFace->family, std::string("Tahoma"));

    QCOMPARE(table.advanceWidth[0], 0);
    QVERIFY(table.advanceWidth['i'] < table.advanceWidth['W']);
    // A tab is a glyph like any other here, never a jump to a tab stop.
    QVERIFY(table.advanceWidth['\t'] <= maxPrintableAdvance(table));
    QVERIFY(table.maxAdvance >= maxPrintableAdvance(table));
    const double maxAdvancePx = static_cast<double>(table.maxAdvance) / kAdvanceUnitsPerPixel;
    QCOMPARE(table.cellAspect, static_cast<float>(maxAdvancePx / table.lineHeight));

    // Measuring again gives the same table.
    const GlyphWidthTable again = openWindowFace(state.measuringFont)->table;
    QCOMPARE(again.advanceWidth, table.advanceWidth);
    QCOMPARE(again.maxAdvance, table.maxAdvance);
    QCOMPARE(again.lineHeight, table.lineHeight);
    QCOMPARE(again.cellAspect, table.cellAspect);
  }

  // The character picture keeps its proportions only if the preview puts
  // every glyph where the table's advances say: each line exactly as wide as
  // their sum, each line one lineHeight below the last.
  void previewDrawsTheTable_data() {
    QTest::addColumn<QString>("face");
    QTest::addColumn<int>("points");
    QTest::addColumn<bool>("bold");
    QTest::addColumn<bool>("italic");
    QTest::newRow("Tahoma 8") << "Tahoma" << 8 << false << false;
    QTest::newRow("Arial 10") << "Arial" << 10 << false << false;
    QTest::newRow("DejaVu Sans 9") << "DejaVu Sans" << 9 << false << false;
    QTest::newRow("Tahoma 8 bold") << "Tahoma" << 8 << true << false;
    QTest::newRow("Arial 10 italic") << "Arial" << 10 << false << true;
    QTest::newRow("Tahoma 13") << "Tahoma" << 13 << false << false;
  }

  void previewDrawsTheTable() {
    QFETCH(QString, face);
    QFETCH(int, points);
    QFETCH(bool, bold);
    QFETCH(bool, italic);
    WindowWithFont shown;
    QVERIFY(shown.open(face, points, FontStyle{bold, italic, false, false}));
    ProgramState& state = shown.state;
    MainWindow& window = *shown.window;
    const GlyphWidthTable table = state.measuringFace->table;

    // Pairs that kern in most fonts, ramp characters, blanks, symbols above
    // 127, each framed by bars whose ink shows where the line starts and ends.
    const std::string lines[] = {
        "| AVAVAV To Ty Wa LT 11 77 ..,,;; |",
        "| @@@WWWMMM###%%%888&&&$$$ooo===+++---:::...    |",
        "| \xA0\xA0\xA0___   ___\xA0\xA0 ____ |",
        "| \x80\x84\x85\x89\x8A\x99\xA9\xAD\xAE\xB0\xB5\xC4\xD6\xDC\xDF\xE4\xF6\xFC\xFF |",
        "| Mixed 0123456789 abcdefghijklmnopqrstuvwxyz ABCDEFGHIJKLMNOPQRSTUVWXYZ |",
    };
    std::string text;
    for (const std::string& line : lines) text += line + "\r\n";
    window.setPreviewText(text);
    PreviewEditor* preview = window.previewEditor();
    PreviewGlyphs glyphs = preview->glyphs();
    auto recorder = std::make_shared<RecordingGlyphPainter>(glyphs.painter);
    glyphs.painter = recorder;
    preview->setGlyphs(glyphs);
    preview->resize(1600, 400);  // every line in view
    const QImage image = preview->viewport()->grab().toImage().convertToFormat(QImage::Format_Grayscale8);
    const double perPixel = static_cast<double>(glyphs.unitsPerPixel);

    const auto rows = recorder->rows();
    QCOMPARE(rows.size(), std::size(lines));
    const QPointF origin = preview->textOrigin();
    auto row = rows.begin();
    for (size_t r = 0; r < std::size(lines); ++r, ++row) {
      const std::string& line = lines[r];
      const int top = static_cast<int>(origin.y()) + static_cast<int>(r) * table.lineHeight;
      QCOMPARE(row->first, static_cast<double>(top + glyphs.ascent));
      const std::vector<DrawnGlyph>& drawn = row->second;
      QCOMPARE(drawn.size(), line.size());
      // Every pen at the running sum of the table's advances: no drift.
      double sum = 0;
      for (size_t i = 0; i < line.size(); ++i) {
        QCOMPARE(drawn[i].code, static_cast<unsigned char>(line[i]));
        QVERIFY2(std::abs(drawn[i].pen.x() - origin.x() - sum) <= 0.5,
                 qPrintable(QStringLiteral("line %1 glyph %2 at %3, table %4")
                                .arg(r).arg(i).arg(drawn[i].pen.x() - origin.x()).arg(sum)));
        sum += table.advanceWidth[static_cast<unsigned char>(line[i])] / perPixel;
      }
      // The ink: from the first bar to the last is the sum of the advances
      // before the last bar, within half a pixel.
      // Only the rows between mid-ascent and the baseline: a bar may reach
      // into the lines above and below.
      const int bandTop = top + glyphs.ascent / 2;
      const int bandHeight = glyphs.ascent - glyphs.ascent / 2;
      const double measured =
          lastInkCentre(image, bandTop, bandHeight) - firstInkCentre(image, bandTop, bandHeight);
      const double expected = sum - table.advanceWidth[static_cast<unsigned char>('|')] / perPixel;
      QVERIFY2(std::abs(measured - expected) <= 0.5,
               qPrintable(QStringLiteral("line %1: bars %2 px apart, table %3").arg(r).arg(measured).arg(expected)));
    }
  }

  // On a screen with two device pixels per logical pixel (this function runs
  // once more under QT_SCALE_FACTOR=2) the glyphs are the font's at twice the
  // em height, each at twice the table's position, as a browser draws a page
  // at that scale, not logical-size glyphs stretched into blocks.
  void previewDrawsDevicePixelsOnScaledScreens_data() {
    QTest::addColumn<QString>("face");
    QTest::addColumn<int>("points");
    QTest::addColumn<bool>("italic");
    QTest::newRow("Tahoma 8") << "Tahoma" << 8 << false;
    QTest::newRow("Arial 10 italic") << "Arial" << 10 << true;
    QTest::newRow("DejaVu Sans 9") << "DejaVu Sans" << 9 << false;
  }

  void previewDrawsDevicePixelsOnScaledScreens() {
    if (qApp->devicePixelRatio() != 2.0) QSKIP("runs under QT_SCALE_FACTOR=2");
    QFETCH(QString, face);
    QFETCH(int, points);
    QFETCH(bool, italic);
    WindowWithFont shown;
    QVERIFY(shown.open(face, points, FontStyle{false, italic, false, false}));
    MainWindow& window = *shown.window;
    const MeasuringFace& measuring = *shown.state.measuringFace;
    const std::string line = "| Mixed 0123456789 abcdefghijklmnopqrstuvwxyz ABCDEFGHIJKLMNOPQRSTUVWXYZ @%&$ |";
    window.setPreviewText(line + "\r\n");
    PreviewEditor* preview = window.previewEditor();
    preview->resize(1200, 200);
    const QImage image = preview->viewport()->grab().toImage().convertToFormat(QImage::Format_Grayscale8);
    QCOMPARE(image.width(), 2 * preview->viewport()->width());

    // What the device pixels should show: the font opened at twice the em
    // height, each glyph at the pen 2 x (origin + running sum) snapped to a
    // quarter pixel, the baseline at 2 x (top + ascent), ink over white.
    const std::shared_ptr<const FontFace> doubled =
        openDrawingFace(measuring.faceName, 2 * measuring.pixelSize, measuring.bold, measuring.italic);
    QVERIFY(doubled != nullptr);
    const PreviewGlyphs glyphs = preview->glyphs();
    const QPointF origin = preview->textOrigin();
    std::vector<double> light(static_cast<size_t>(image.width()) * static_cast<size_t>(image.height()), 1.0);
    const int baseline = static_cast<int>(std::lround(2.0 * (origin.y() + glyphs.ascent)));
    int64_t sum = 0;
    for (const char byte : line) {
      const auto code = static_cast<unsigned char>(byte);
      const double quarters = std::round(8.0 * (origin.x() + static_cast<double>(sum) / glyphs.unitsPerPixel));
      const double whole = std::floor(quarters / 4.0);
      sum += glyphs.advance[code];
      const GlyphImage drawn = doubled->renderGlyph(code, static_cast<int32_t>(quarters - 4.0 * whole) * 16384);
      for (int gy = 0; gy < drawn.height; ++gy) {
        for (int gx = 0; gx < drawn.width; ++gx) {
          const int x = static_cast<int>(whole) + drawn.left + gx;
          const int y = baseline - drawn.top + gy;
          if (x < 0 || y < 0 || x >= image.width() || y >= image.height()) continue;
          light[static_cast<size_t>(y) * static_cast<size_t>(image.width()) + static_cast<size_t>(x)] *=
              1.0 - drawn.coverage[static_cast<size_t>(gy * drawn.width + gx)] / 255.0;
        }
      }
    }
    // The line's rows, device pixel by device pixel.
    const int top = static_cast<int>(2.0 * origin.y());
    const int bottom = std::min(image.height(), top + 2 * glyphs.lineHeight);
    double difference = 0;
    double ink = 0;
    for (int y = top; y < bottom; ++y) {
      const uchar* row = image.constScanLine(y);
      for (int x = 0; x < image.width(); ++x) {
        const double expected = 255.0 * light[static_cast<size_t>(y) * static_cast<size_t>(image.width()) + static_cast<size_t>(x)];
        difference += std::abs(row[x] - expected);
        ink += 255.0 - expected;
      }
    }
    QVERIFY(ink > 0);
    // Rounding in the blending only: a few per cent of the ink at most.
    QVERIFY2(difference <= 0.03 * ink, qPrintable(QStringLiteral("%1 of %2 ink differs").arg(difference).arg(ink)));
  }
};

QTEST_MAIN(FontMeasureTest)
#include "font_measure_test.moc"
