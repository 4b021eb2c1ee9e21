// Loading and preparing off the event loop: while a step is held on its
// worker thread the window goes on answering (timers fire, it repaints), its
// controls show they take nothing, the progress window offers its cancel, and
// Escape or the button cancels.
#include <QFile>
#include <QImage>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "assets/assets.h"
#include "tests/ui/test_window.h"
#include "ui/background_step.h"
#include "ui/main_window.h"
#include "ui/preview_editor.h"
#include "ui/program_state.h"
#include "ui/progress_window.h"

using namespace textoril;

namespace {

// Holds each step that enters it until released.
struct Hold {
  std::mutex mutex;
  std::condition_variable changed;
  bool released = false;
  std::atomic<int> entered{0};

  void wait() {
    ++entered;
    std::unique_lock<std::mutex> lock(mutex);
    changed.wait(lock, [this] { return released; });
  }
  void release() {
    {
      std::lock_guard<std::mutex> lock(mutex);
      released = true;
    }
    changed.notify_all();
  }
};

QString writePicture(const QTemporaryDir& dir, const QString& name, int width, int height) {
  QImage image(width, height, QImage::Format_RGB32);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) image.setPixel(x, y, qRgb((x * 7) % 256, (y * 5) % 256, (x + y) % 256));
  }
  const QString path = dir.filePath(name);
  return image.save(path, "PNG") ? path : QString();
}

// What a person sees of the window while a step is held.
struct WhileHeld {
  bool seen = false;
  bool windowDisabled = false;
  bool loadButtonDisabled = false;
  bool busyCursor = false;
  bool progressShown = false;
  bool cancelAnswers = false;
};

WhileHeld lookAt(MainWindow& window) {
  WhileHeld look;
  look.seen = true;
  look.windowDisabled = !window.isEnabled();
  look.loadButtonDisabled = !window.control(ControlId::LoadImageButton)->isEnabled();
  look.busyCursor = window.cursor().shape() == Qt::BusyCursor;
  look.progressShown = window.progressWindow().isVisible();
  look.cancelAnswers = window.progressWindow().cancelButton()->isEnabled();
  return look;
}

struct HeldWindow : TestWindow {
  Hold hold;
  HeldWindow() { state.beforeBackgroundStep = [this] { hold.wait(); }; }
  ~HeldWindow() { hold.release(); }
  // Runs `action` once the step has been held for `ms` (the event loop must
  // be turning for the timer to fire at all).
  void whileHeld(int ms, std::function<void()> action) {
    QTimer::singleShot(ms, window.get(), [this, action = std::move(action)] {
      QVERIFY(hold.entered.load() > 0);
      action();
    });
  }
  void pressEscapeOnProgress() { QTest::keyClick(&window->progressWindow(), Qt::Key_Escape); }
};

}  // namespace

class BackgroundStepTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { initAssetResources(); }

  void slowLoadLeavesTheWindowAnswering() {
    QTemporaryDir dir;
    HeldWindow w;
    const QString path = writePicture(dir, QStringLiteral("bild.png"), 64, 48);
    w.dialogs.fileAnswers.push_back(path);
    WhileHeld look;
    int ticks = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&ticks] { ++ticks; });
    ticker.start(20);
    w.whileHeld(300, [&] {
      look = lookAt(*w.window);
      w.hold.release();
    });
    w.click(ControlId::LoadImageButton);
    QVERIFY(look.seen);
    QVERIFY(ticks >= 5);  // the loop went on turning while the load was held
    QVERIFY(look.windowDisabled && look.loadButtonDisabled);
    QVERIFY(look.busyCursor);
    QVERIFY(look.progressShown && look.cancelAnswers);
    // Loaded once let go, and the window as before.
    QCOMPARE(w.state.sourceImage.width(), 64);
    QVERIFY(w.enabled(ControlId::CreateTextButton));
    QVERIFY(w.window->isEnabled());
    QCOMPARE(w.window->cursor().shape(), Qt::ArrowCursor);
    QVERIFY(!w.window->progressWindow().isVisible());
    QVERIFY(w.dialogs.messages.empty());
  }

  // Escape (or the button) gives a load up at once, even while the decoder
  // cannot be stopped: no picture, no message, the window free again. The
  // next load waits for the one given up on, off the event loop too.
  void cancelGivesUpALoad_data() {
    QTest::addColumn<bool>("byEscape");
    QTest::newRow("Escape") << true;
    QTest::newRow("button") << false;
  }
  void cancelGivesUpALoad() {
    QFETCH(bool, byEscape);
    QTemporaryDir dir;
    HeldWindow w;
    const QString second = writePicture(dir, QStringLiteral("zweites.png"), 40, 10);
    w.dialogs.fileAnswers = {writePicture(dir, QStringLiteral("erstes.png"), 30, 20), second};
    w.whileHeld(200, [&] {
      if (byEscape) {
        w.pressEscapeOnProgress();
      } else {
        QTest::mouseClick(w.window->progressWindow().cancelButton(), Qt::LeftButton);
      }
    });
    w.click(ControlId::LoadImageButton);
    // Back while the decoder is still held.
    QCOMPARE(w.hold.entered.load(), 1);
    QVERIFY(!w.hold.released);
    QVERIFY(w.state.sourceImage.empty());
    QVERIFY(!w.enabled(ControlId::CreateTextButton));
    QVERIFY(w.window->isEnabled());
    QCOMPARE(w.window->cursor().shape(), Qt::ArrowCursor);
    QVERIFY(!w.window->progressWindow().isVisible());
    QVERIFY(w.dialogs.messages.empty());
    QCOMPARE(w.state.recentPictures, QStringList());

    // The next load comes once the first has ended on its own.
    WhileHeld look;
    w.whileHeld(150, [&] {
      look = lookAt(*w.window);
      w.hold.release();
    });
    w.click(ControlId::LoadImageButton);
    QVERIFY(look.seen && look.windowDisabled);
    QCOMPARE(w.state.sourceImage.width(), 40);
    QCOMPARE(w.state.recentPictures, QStringList({second}));
    QVERIFY(w.enabled(ControlId::CreateTextButton));
  }

  // The resize before a conversion runs off the event loop; the large
  // result's question comes after it, as before, and a cancel while the
  // resize runs ends the command once it is done: no question, no text, the
  // preview as it was.
  void slowPreparationAnswersAndCancels_data() {
    QTest::addColumn<int>("toneMode");
    QTest::addColumn<bool>("cancel");
    QTest::newRow("fixed, let run") << static_cast<int>(ToneMode::fixedRamp) << false;
    QTest::newRow("fixed, Escape") << static_cast<int>(ToneMode::fixedRamp) << true;
    QTest::newRow("font ink, Escape") << static_cast<int>(ToneMode::fontInk) << true;
    QTest::newRow("shapes, let run") << static_cast<int>(ToneMode::shapes) << false;
    QTest::newRow("shapes, Escape") << static_cast<int>(ToneMode::shapes) << true;
  }
  void slowPreparationAnswersAndCancels() {
    QFETCH(int, toneMode);
    QFETCH(bool, cancel);
    QTemporaryDir dir;
    TestWindow w;
    w.dialogs.fileAnswers.push_back(writePicture(dir, QStringLiteral("bild.png"), 90, 60));
    w.click(ControlId::LoadImageButton);
    QVERIFY(w.enabled(ControlId::CreateTextButton));
    w.window->setPreviewText(QStringLiteral("vorher"));
    w.window->setComboSelection(w.window->toneModeCombo(), toneMode);

    Hold hold;
    w.state.beforeBackgroundStep = [&hold] { hold.wait(); };
    WhileHeld look;
    size_t questionsWhileHeld = 99;
    QTimer::singleShot(250, w.window.get(), [&] {
      look = lookAt(*w.window);
      questionsWhileHeld = w.dialogs.questions.size();
      if (cancel) QTest::keyClick(&w.window->progressWindow(), Qt::Key_Escape);
      hold.release();
    });
    w.click(ControlId::CreateTextButton);
    QVERIFY(look.seen);
    QVERIFY(hold.entered.load() >= 1);  // the grid's step after the resize is held too
    QVERIFY(look.windowDisabled && look.progressShown && look.cancelAnswers);
    QCOMPARE(questionsWhileHeld, size_t{0});
    QVERIFY(w.window->isEnabled());
    QVERIFY(!w.window->progressWindow().isVisible());
    QVERIFY(w.dialogs.messages.empty());
    if (cancel) {
      QVERIFY(w.state.resultText.empty());
      QCOMPARE(w.window->previewEditor()->toPlainText(), QStringLiteral("vorher"));
      QVERIFY(!w.enabled(ControlId::CopyTextButton));
    } else {
      QVERIFY(!w.state.resultText.empty());
      QVERIFY(w.window->previewEditor()->toPlainText() != QStringLiteral("vorher"));
      QVERIFY(w.enabled(ControlId::CopyTextButton));
    }
  }

  // A coloured save converts the picture anew (the window keeps no grid):
  // off the event loop too, and Escape cancels it without a file or a message.
  void colouredSaveConvertsOffTheEventLoop() {
    QTemporaryDir dir;
    TestWindow w;
    w.dialogs.fileAnswers.push_back(writePicture(dir, QStringLiteral("bild.png"), 60, 40));
    w.click(ControlId::LoadImageButton);
    w.click(ControlId::CreateTextButton);
    QVERIFY(!w.state.resultText.empty());

    Hold hold;
    w.state.beforeBackgroundStep = [&hold] { hold.wait(); };
    SaveLook colour;
    colour.colour = true;
    const QString cancelled = dir.filePath(QStringLiteral("abgebrochen.png"));
    w.dialogs.saveAnswers.push_back({cancelled, 2});
    w.dialogs.lookAnswers.push_back(colour);
    WhileHeld look;
    QTimer::singleShot(200, w.window.get(), [&] {
      look = lookAt(*w.window);
      QTest::keyClick(&w.window->progressWindow(), Qt::Key_Escape);
      hold.release();
    });
    w.window->saveAction()->trigger();
    QVERIFY(look.seen && look.windowDisabled && look.progressShown);
    QVERIFY(!QFile::exists(cancelled));
    QVERIFY(w.dialogs.messages.empty());

    const QString saved = dir.filePath(QStringLiteral("farbig.png"));
    w.dialogs.saveAnswers.push_back({saved, 2});
    w.dialogs.lookAnswers.push_back(colour);
    w.window->saveAction()->trigger();
    QVERIFY(QFile::exists(saved));
    QVERIFY(w.dialogs.messages.empty());
  }
};

QTEST_MAIN(BackgroundStepTest)
#include "background_step_test.moc"
