// Waiting for a step that runs on another thread (a load, a preparation)
// without leaving the event loop: the window repaints throughout, its
// controls disabled so that they show they take nothing, a busy cursor over
// it, and the progress window with its cancel button once the step has
// taken a moment.
#pragma once

#include <chrono>
#include <functional>

namespace textoril {

class MainWindow;

// A step shorter than this ends before any progress window is shown.
inline constexpr std::chrono::milliseconds kProgressWindowDelay{60};

struct BackgroundStep {
  // True once the step's thread has ended (read on the user-interface thread).
  std::function<bool()> ended;
  // How far it has come, 0..100; below 0 when it cannot say (the bar then moves on its own).
  std::function<int()> percent;
  // With it, the step is left to end on its own when the user cancels, and
  // the wait returns at once; without it, a cancel only is reported once the
  // step has ended (it cannot be stopped half way).
  bool leftOnCancel = false;
};

enum class StepEnd { ended, cancelled };

// Returns when the step has ended, or at once on a cancel that leaves it.
// The cancel button and Escape on the progress window cancel.
StepEnd waitForBackgroundStep(MainWindow& window, const BackgroundStep& step);

// Runs `work` on a thread of its own while the window waits for it (the
// program state's test hook first). False when the user cancelled
// meanwhile; the step has ended either way. `percent` as BackgroundStep's.
bool runOffTheEventLoop(MainWindow& window, const std::function<void()>& work,
                        const std::function<int()>& percent = {});

}  // namespace textoril
