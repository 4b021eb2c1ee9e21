#include "ui/picture_drop.h"

#include <QDir>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QMimeData>

#include "ui/command_handlers.h"
#include "ui/dialogs.h"
#include "ui/main_window.h"

namespace textoril {

DroppedPicture judgeDrop(const QList<QUrl>& urls, PictureSource source) {
  if (urls.size() != 1) return {{}, source == PictureSource::commandLine ? kOpenOnlyOneFile : kDropOnlyOneFile};
  const QUrl& url = urls.front();
  if (!url.isLocalFile()) return {{}, kDropOnlyLocal};
  const QString path = url.toLocalFile();
  if (QFileInfo(path).isDir()) return {{}, kDropNoFolder};
  return {path, {}};
}

PictureDropTarget::PictureDropTarget(MainWindow& window) : QObject(&window), window_(window) {
  // Every drop over the window, the preview included, comes to the window
  // itself: the read-only preview would otherwise claim text drops.
  for (QWidget* child : window.findChildren<QWidget*>()) child->setAcceptDrops(false);
  window.setAcceptDrops(true);
  window.installEventFilter(this);
}

bool PictureDropTarget::takesDrops() const { return window_.isEnabled() && !window_.handlerRunning(); }

bool PictureDropTarget::eventFilter(QObject* watched, QEvent* event) {
  if (watched != &window_) return false;
  switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
      auto* drag = static_cast<QDragMoveEvent*>(event);
      // Always a copy: a file manager must never delete the file it offered.
      if (takesDrops() && drag->mimeData()->hasUrls() && (drag->possibleActions() & Qt::CopyAction)) {
        drag->setDropAction(Qt::CopyAction);
        drag->accept();
      } else {
        drag->ignore();
      }
      return true;
    }
    case QEvent::Drop: {
      auto* drop = static_cast<QDropEvent*>(event);
      if (!takesDrops() || !drop->mimeData()->hasUrls() || !(drop->possibleActions() & Qt::CopyAction)) {
        drop->ignore();
        return true;
      }
      drop->setDropAction(Qt::CopyAction);
      drop->accept();
      // Loaded once the drop has been answered, so the dragging program is
      // not kept waiting while a message box is open.
      const QList<QUrl> urls = drop->mimeData()->urls();
      QMetaObject::invokeMethod(this, [this, urls] { handleDrop(urls); }, Qt::QueuedConnection);
      return true;
    }
    default:
      return false;
  }
}

void PictureDropTarget::handleDrop(const QList<QUrl>& urls) {
  if (!takesDrops()) return;
  openPictures(window_, urls);
}

QList<QUrl> picturesFromArguments(const QStringList& arguments) {
  QList<QUrl> urls;
  for (const QString& argument : arguments) {
    urls.push_back(QUrl::fromUserInput(argument, QDir::currentPath(), QUrl::AssumeLocalFile));
  }
  return urls;
}

void openPictures(MainWindow& window, const QList<QUrl>& urls, PictureSource source) {
  window.runHandler([urls, source](MainWindow& target) {
    const DroppedPicture dropped = judgeDrop(urls, source);
    if (!dropped.refusal.isEmpty()) {
      target.dialogs().showError(&target, kErrorTitle, dropped.refusal);
      return;
    }
    loadPictureFromPath(target, dropped.path);
  });
}

}  // namespace textoril
