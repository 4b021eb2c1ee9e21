#include "ui/background_step.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QProgressBar>
#include <QTimer>

#include <atomic>
#include <thread>

#include "ui/main_window.h"
#include "ui/program_state.h"
#include "ui/progress_window.h"

namespace textoril {

namespace {

// Often enough that the end of a short step is not waited for visibly.
constexpr int kStepPollMilliseconds = 10;
// How long the user-interface thread waits for the step itself, less than a frame.
constexpr int kQuietMilliseconds = 12;

}  // namespace

StepEnd waitForBackgroundStep(MainWindow& window, const BackgroundStep& step) {
  // A step that ends within a frame leaves the window as it was, without a
  // flicker of disabled controls.
  QElapsedTimer elapsed;
  elapsed.start();
  while (elapsed.elapsed() < kQuietMilliseconds) {
    if (step.ended()) return StepEnd::ended;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  if (step.ended()) return StepEnd::ended;
  ProgressWindow& progress = window.progressWindow();
  QProgressBar* bar = progress.progressBar();
  bool cancelled = false;
  QEventLoop loop;
  const auto cancelConnection =
      QObject::connect(&window, &MainWindow::controlEventRaised, &loop, [&cancelled, &loop, &step](int number) {
        if (number != static_cast<int>(ControlId::CancelButton)) return;
        cancelled = true;
        if (step.leftOnCancel) loop.quit();
      });
  window.setEnabled(false);
  window.setCursor(Qt::BusyCursor);
  progress.setCursor(Qt::ArrowCursor);
  bar->setValue(0);

  QTimer tick;
  tick.setInterval(kStepPollMilliseconds);
  QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
    if (step.ended()) {
      loop.quit();
      return;
    }
    const int percent = step.percent ? step.percent() : -1;
    if (percent < 0) {
      bar->setRange(0, 0);  // moves on its own
    } else {
      bar->setRange(0, 100);
      bar->setValue(percent);
    }
    if (!progress.isVisible() && elapsed.elapsed() >= kProgressWindowDelay.count()) {
      progress.show();
      progress.activateWindow();
      // The main window disabled disables its child windows too; this one answers.
      progress.setEnabled(true);
    }
  });
  tick.start();
  loop.exec();
  tick.stop();
  QObject::disconnect(cancelConnection);

  bar->setRange(0, 100);
  window.unsetCursor();
  window.setEnabled(true);
  if (progress.isVisible()) {
    window.activateWindow();
    progress.hide();
  }
  return cancelled ? StepEnd::cancelled : StepEnd::ended;
}

bool runOffTheEventLoop(MainWindow& window, const std::function<void()>& work, const std::function<int()>& percent) {
  std::atomic<bool> done{false};
  const std::function<void()>& before = window.state().beforeBackgroundStep;
  std::jthread thread([&] {
    if (before) before();
    work();
    done.store(true, std::memory_order_release);
  });
  BackgroundStep step;
  step.ended = [&done] { return done.load(std::memory_order_acquire); };
  step.percent = percent;
  const StepEnd end = waitForBackgroundStep(window, step);
  thread.join();
  return end == StepEnd::ended;
}

}  // namespace textoril
