// The button icons on a screen with a scale factor of 2 (run with
// QT_SCALE_FACTOR=2): each button paints the icon's own 2x drawing, not its
// 16-pixel bitmap blown up.
#include <QImage>
#include <QPixmap>
#include <QTest>

#include "assets/assets.h"
#include "tests/ui/test_window.h"
#include "ui/icon_button.h"

using namespace textoril;

class IconScaleTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { initAssetResources(); }

  void buttonsShowTheDoubleSizeDrawing_data() {
    QTest::addColumn<int>("control");
    QTest::addColumn<QString>("icon");
    QTest::addColumn<QSize>("size");  // in device pixels
    QTest::newRow("load") << int(ControlId::LoadImageButton) << "open_folder" << QSize(32, 32);
    QTest::newRow("create") << int(ControlId::CreateTextButton) << "arrow" << QSize(32, 32);
    QTest::newRow("font") << int(ControlId::ChooseFontButton) << "letter_a" << QSize(32, 32);
    QTest::newRow("copy") << int(ControlId::CopyTextButton) << "pages" << QSize(32, 32);
    QTest::newRow("star") << int(ControlId::SchuelerVZPresetButton) << "star" << QSize(36, 32);
    QTest::newRow("best") << int(ControlId::BestResultPresetButton) << "level_meter" << QSize(32, 32);
    QTest::newRow("auto size") << int(ControlId::AutoSizeButton) << "question_mark" << QSize(32, 32);
    QTest::newRow("brightness") << int(ControlId::BrightnessResetButton) << "question_mark" << QSize(32, 32);
  }

  void buttonsShowTheDoubleSizeDrawing() {
    QFETCH(int, control);
    QFETCH(QString, icon);
    QFETCH(QSize, size);
    TestWindow w;
    IconButton* button = w.window->iconButton(static_cast<ControlId>(control));
    QCOMPARE(button->devicePixelRatio(), 2.0);

    const QImage drawn = QImage(QStringLiteral(":/icons/%1@2x.png").arg(icon)).convertToFormat(QImage::Format_ARGB32);
    QCOMPARE(drawn.size(), size);
    const QPixmap pixmap = button->icon().pixmap(button->iconSize(), button->devicePixelRatio(), QIcon::Normal);
    QCOMPARE(pixmap.size(), size);
    QCOMPARE(pixmap.toImage().convertToFormat(QImage::Format_ARGB32), drawn);
    if (!button->isEnabled()) return;  // painted greyed, compared above as drawn

    // What the button paints: every opaque pixel of the drawing lands one to
    // one on the screen's pixels, inside the 2-pixel inset the icon is cut to.
    const QImage screen = button->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    QCOMPARE(screen.size(), button->size() * 2);
    const QPoint origin((button->width() - button->iconSize().width()) / 2 * 2,
                        (button->height() - button->iconSize().height()) / 2 * 2);
    const QRect interior(4, 4, screen.width() - 8, screen.height() - 8);
    int compared = 0;
    for (int y = 0; y < drawn.height(); ++y) {
      for (int x = 0; x < drawn.width(); ++x) {
        const QPoint at = origin + QPoint(x, y);
        if (qAlpha(drawn.pixel(x, y)) != 255 || !interior.contains(at)) continue;
        QCOMPARE(QColor(screen.pixel(at)), QColor(drawn.pixel(x, y)));
        ++compared;
      }
    }
    QVERIFY(compared > 0);
  }
};

QTEST_MAIN(IconScaleTest)
#include "icon_scale_test.moc"
