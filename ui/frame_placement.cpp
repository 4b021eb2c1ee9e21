#include "ui/frame_placement.h"

#include <QEvent>
#include <QGuiApplication>
#include <QMargins>
#include <QPointer>
#include <QScreen>
#include <QWidget>

#include <functional>
#include <optional>

#include "ui/window_placement.h"

namespace textoril {

namespace {

// Watches one window until its frame is known, then moves it once to where
// `place` puts a window of that outer size.
class FrameWatcher final : public QObject {
 public:
  using Place = std::function<QPoint(QSize outer)>;
  using Placed = std::function<void(const QRect& frame, QMargins margins)>;

  FrameWatcher(QWidget& window, Place place, Placed placed)
      : QObject(&window), window_(window), place_(std::move(place)), placed_(std::move(placed)) {
    window.installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched != &window_ || done_) return false;
    const QEvent::Type type = event->type();
    if (type != QEvent::Move && type != QEvent::Resize && type != QEvent::Show) return false;
    const QRect frame = window_.frameGeometry();
    const QRect client = window_.geometry();
    if (frame.size() == client.size()) return false;  // not framed (yet)
    done_ = true;
    const QMargins margins(client.left() - frame.left(), client.top() - frame.top(),
                           frame.right() - client.right(), frame.bottom() - client.bottom());
    const QPoint target = place_(frame.size());
    // move() places the frame; a maximised window stays where it was put.
    if (frame.topLeft() != target && !window_.isMaximized()) window_.move(target);
    if (placed_) placed_(QRect(target, frame.size()), margins);
    return false;
  }

 private:
  QWidget& window_;
  Place place_;
  Placed placed_;
  bool done_ = false;
};

}  // namespace

void installFramePlacement(QWidget& mainWindow, QWidget& progressWindow) {
  // Where the framed main window stood at start-up, once known.
  auto startupFrame = std::make_shared<std::optional<QRect>>();
  QPointer<QWidget> progress(&progressWindow);

  new FrameWatcher(
      mainWindow,
      [&mainWindow](QSize outer) {
        const QScreen* screen = mainWindow.screen() ? mainWindow.screen() : QGuiApplication::primaryScreen();
        return screen ? centredOnScreen(outer, screen->geometry()) : mainWindow.frameGeometry().topLeft();
      },
      [startupFrame, progress](const QRect& frame, QMargins margins) {
        *startupFrame = frame;
        // Until the progress window is framed itself, expect the same frame.
        if (progress && !progress->isVisible()) {
          progress->move(centredOverOwner(progress->size().grownBy(margins), frame));
        }
      });

  new FrameWatcher(
      progressWindow,
      [startupFrame, &mainWindow](QSize outer) {
        return centredOverOwner(outer, startupFrame->value_or(mainWindow.frameGeometry()));
      },
      nullptr);
}

}  // namespace textoril
