#include "ui/progress_window.h"

#include "ui/ui_text.h"

#include <QCloseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QShortcut>
#include <QTimer>

#include "ui/title_bar_only.h"
#include "ui/window_placement.h"

namespace textoril {

ProgressWindow::ProgressWindow(QWidget* owner)
    : QWidget(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
  setWindowTitle(UiText::tr("Fortschritt"));
  setFixedSize(300, 60);

  progressBar_ = new QProgressBar(this);
  progressBar_->setGeometry(5, 5, 290, 16);
  progressBar_->setRange(0, 100);
  progressBar_->setValue(0);
  progressBar_->setTextVisible(false);
  progressBar_->setAccessibleName(UiText::tr("Fortschritt"));

  cancelButton_ = new QPushButton(UiText::tr("Abbrechen"), this);
  cancelButton_->setGeometry(100, 30, 100, 24);
  cancelButton_->setAutoDefault(false);

  // Escape cancels as the button does, from whichever of the program's
  // windows has the keyboard (the disabled main window included); only
  // while this window is shown, that is while a conversion runs.
  auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
  escape->setContext(Qt::ApplicationShortcut);
  connect(escape, &QShortcut::activated, cancelButton_, &QPushButton::click);

  move(centredOverOwner(frameGeometry().size(), owner->frameGeometry()));
}

void ProgressWindow::showEvent(QShowEvent* event) {
  // Before the window is mapped, so the window manager frames it so from the start.
  keepTitleBarOnly(*this);
  QWidget::showEvent(event);
}

void ProgressWindow::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  // A window manager that still offers to minimise it (openbox ignores the
  // hints above) would hide the running program: the window comes straight
  // back, and with it the main window it is stacked over.
  if (event->type() == QEvent::WindowStateChange && (windowState() & Qt::WindowMinimized) && isVisible()) {
    QTimer::singleShot(0, this, [this] {
      if (!isVisible()) return;
      if (parentWidget() != nullptr && parentWidget()->isMinimized()) parentWidget()->showNormal();
      setWindowState(windowState() & ~Qt::WindowMinimized);
      showNormal();
      raise();
      activateWindow();
    });
  }
}

void ProgressWindow::closeEvent(QCloseEvent* event) {
  // No close box: the platform's close key must not hide it mid-run either.
  event->ignore();
}

}  // namespace textoril
