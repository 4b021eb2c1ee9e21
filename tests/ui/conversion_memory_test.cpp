// The create-text command in the real window when memory runs out: each large
// allocation of a conversion made to fail in turn. Every run must end either
// with a result or with the out-of-memory message, the earlier preview kept
// and the window usable, never with a crash.
#include <QImage>
#include <QPlainTextEdit>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>

#include "assets/assets.h"
#include "failing_allocator.h"
#include "imageio/picture_loader.h"
#include "tests/ui/test_window.h"
#include "ui/main_window.h"
#include "ui/preview_editor.h"
#include "ui/program_state.h"
#include "ui/progress_window.h"

using namespace textoril;

namespace {

// Picture buffers, the pixel grid and the text; Qt's own bookkeeping is smaller.
constexpr size_t kLargeAllocation = 64 * 1024;

QString writeStripes(const QTemporaryDir& dir, int width, int height) {
  QImage image(width, height, QImage::Format_RGB32);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) image.setPixel(x, y, qRgb((x * 7) % 256, (y * 5) % 256, (x + y) % 256));
  }
  const QString path = dir.filePath(QStringLiteral("streifen.bmp"));
  return image.save(path, "BMP") ? path : QString();
}

}  // namespace

class ConversionMemoryTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { initAssetResources(); }

  void everyLargeAllocationFailingEndsInTheMessageOrAResult() {
    QTemporaryDir dir;
    TestWindow w;
    w.dialogs.fileAnswers.push_back(writeStripes(dir, 400, 300));
    w.click(ControlId::LoadImageButton);
    QVERIFY(w.enabled(ControlId::CreateTextButton));

    // The earlier result, small; the runs below convert at full size.
    w.window->setSliderPosition(w.window->sizeSlider(), 30);
    w.click(ControlId::CreateTextButton);
    const QString earlierPreview = w.window->previewEditor()->toPlainText();
    QVERIFY(!earlierPreview.isEmpty());
    const std::string earlierText = w.state.resultText;
    w.window->setSliderPosition(w.window->sizeSlider(), 100);

    int messages = 0;
    for (int64_t n = 0;; ++n) {
      w.dialogs.yesNoAnswers.assign(1, true);  // the size question: go on
      const size_t messagesBefore = w.dialogs.messages.size();
      textoril::testing::failAllocation(n, kLargeAllocation);
      w.click(ControlId::CreateTextButton);
      const bool failed = textoril::testing::allocationFailed();
      textoril::testing::stopFailingAllocations();

      const QString label = QStringLiteral("allocation %1").arg(n);
      QVERIFY2(w.window->isEnabled(), qPrintable(label));
      QVERIFY2(!w.window->progressWindow().isVisible(), qPrintable(label));
      QVERIFY2(w.enabled(ControlId::CreateTextButton), qPrintable(label));
      if (w.dialogs.messages.size() > messagesBefore) {
        ++messages;
        QCOMPARE(w.dialogs.messages.size(), messagesBefore + 1);
        QCOMPARE(w.dialogs.messages.back().title, QStringLiteral("Fehler"));
        QCOMPARE(w.dialogs.messages.back().text, QStringLiteral("Nicht genug Speicher für dieses Resultat!"));
        QVERIFY2(w.window->previewEditor()->toPlainText() == earlierPreview, qPrintable(label));
        // The earlier result stays whole: what the preview shows is what is copied and saved.
        QVERIFY2(w.state.resultText == earlierText, qPrintable(label));
        QCOMPARE(w.state.sourceImage.width(), 400);
      } else {
        // The failure was absorbed (a smaller text buffer, an unscaled copy): a full result.
        QCOMPARE(static_cast<int>(std::count(w.state.resultText.begin(), w.state.resultText.end(), '\n')), 300);
        // Back to the earlier result for the next round.
        w.window->setSliderPosition(w.window->sizeSlider(), 30);
        w.click(ControlId::CreateTextButton);
        QCOMPARE(w.window->previewEditor()->toPlainText(), earlierPreview);
        w.window->setSliderPosition(w.window->sizeSlider(), 100);
      }
      if (!failed) break;
      QVERIFY2(n < 1000, "the conversion never stops allocating");
    }
    QVERIFY2(messages > 0, "no failure reached the message");
  }
};

QTEST_MAIN(ConversionMemoryTest)
#include "conversion_memory_test.moc"
