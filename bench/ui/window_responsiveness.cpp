// How the window behaves with a large picture, as a person would notice it:
// the longest time the event loop is blocked (a 2 ms timer's largest
// lateness) while the picture loads and while it is converted in one tone
// mode at one size, and the process's peak memory after loading and after
// converting. One load and one conversion per run, so the peak is this
// conversion's.
//
// usage: window_responsiveness PICTURE fixed|font|shape SIZE_POSITION
//        window_responsiveness --make PICTURE WIDTH HEIGHT   (rings and stripes, PNG)
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QImage>
#include <QSlider>
#include <QTimer>

#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "assets/assets.h"
#include "tests/ui/test_window.h"
#include "ui/command_handlers.h"
#include "ui/main_window.h"
#include "ui/program_state.h"

using namespace textoril;

namespace {

constexpr int kTickMilliseconds = 2;

double peakMegabytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;  // kilobytes on Linux
}

// Records the largest gap between a timer's ticks beyond its interval.
class LatenessProbe {
 public:
  LatenessProbe() {
    timer_.setTimerType(Qt::PreciseTimer);
    timer_.setInterval(kTickMilliseconds);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      const qint64 now = clock_.nsecsElapsed();
      worst_ = std::max(worst_, now - last_);
      last_ = now;
    });
  }
  void start() {
    clock_.start();
    last_ = 0;
    worst_ = 0;
    timer_.start();
  }
  // The longest block since start, in milliseconds (the last gap included).
  double stop() {
    const qint64 now = clock_.nsecsElapsed();
    worst_ = std::max(worst_, now - last_);
    timer_.stop();
    return std::max(0.0, static_cast<double>(worst_) / 1e6 - kTickMilliseconds);
  }

 private:
  QTimer timer_;
  QElapsedTimer clock_;
  qint64 last_ = 0;
  qint64 worst_ = 0;
};

int makePicture(const char* path, int width, int height) {
  QImage image(width, height, QImage::Format_RGB888);
  const double cx = width / 2.0, cy = height / 2.0;
  for (int y = 0; y < height; ++y) {
    uchar* row = image.scanLine(y);
    for (int x = 0; x < width; ++x) {
      const double r = std::hypot(x - cx, y - cy);
      const int ring = static_cast<int>(127.5 + 127.5 * std::sin(r / 37.0));
      const int stripe = ((x / 53 + y / 71) % 2) ? 255 : 40;
      row[3 * x] = static_cast<uchar>(ring);
      row[3 * x + 1] = static_cast<uchar>((ring + stripe) / 2);
      row[3 * x + 2] = static_cast<uchar>(stripe);
    }
  }
  return image.save(QString::fromLocal8Bit(path), "PNG") ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  if (argc == 5 && std::strcmp(argv[1], "--make") == 0) return makePicture(argv[2], std::atoi(argv[3]), std::atoi(argv[4]));
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s PICTURE fixed|font|shape SIZE_POSITION\n", argv[0]);
    return 2;
  }
  const int mode = std::strcmp(argv[2], "font") == 0 ? 1 : std::strcmp(argv[2], "shape") == 0 ? 2 : 0;
  initAssetResources();
  TestWindow w;
  LatenessProbe probe;

  QElapsedTimer wall;
  probe.start();
  wall.start();
  // As a drop or the command line starts it, the handler guard included.
  const QString picture = QString::fromLocal8Bit(argv[1]);
  QTimer::singleShot(0, w.window.get(), [&] { w.window->runHandler([&](MainWindow& m) { loadPictureFromPath(m, picture); }); });
  while (w.state.sourceImage.empty() && w.dialogs.messages.empty()) QApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
  // The handler may still be finishing its last steps.
  while (w.window->handlerRunning()) QApplication::processEvents(QEventLoop::AllEvents, 10);
  const double loadSeconds = static_cast<double>(wall.nsecsElapsed()) / 1e9;
  const double loadBlock = probe.stop();
  const double afterLoad = peakMegabytes();
  if (w.state.sourceImage.empty()) {
    std::fprintf(stderr, "the picture did not load\n");
    return 1;
  }

  w.window->setComboSelection(w.window->toneModeCombo(), mode);
  w.window->setSliderPosition(w.window->sizeSlider(), std::atoi(argv[3]));
  w.dialogs.yesNoAnswers.push_back(true);
  probe.start();
  wall.start();
  QTimer::singleShot(0, w.window.get(), [&] { w.window->controlEvent(ControlId::CreateTextButton); });
  QApplication::processEvents(QEventLoop::AllEvents, 10);
  while (w.window->handlerRunning()) QApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
  const double convertSeconds = static_cast<double>(wall.nsecsElapsed()) / 1e9;
  const double convertBlock = probe.stop();

  const double pictureRgbaMb = 4.0 * w.state.sourceImage.width() * w.state.sourceImage.height() / (1024.0 * 1024.0);
  const double textMb = static_cast<double>(w.state.resultText.size()) / (1024.0 * 1024.0);
  const double peak = peakMegabytes();
  const double target = 1.5 * pictureRgbaMb + 2.0 * textMb;
  std::printf("%s size %s: load %.1f s, longest block %.0f ms; convert %.1f s, longest block %.0f ms; "
              "peak after load %.0f MB, peak %.0f MB (text %.0f MB, target %.0f MB)\n",
              argv[2], argv[3], loadSeconds, loadBlock, convertSeconds, convertBlock, afterLoad, peak, textMb, target);
  return 0;
}
