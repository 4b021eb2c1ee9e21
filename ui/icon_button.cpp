/*
 * Painting has the style draw an empty button bevel, then places the icon and focus frame over it
 * by hand, so their positions come from the widget's rectangle. Enter and Return become an
 * animated click, whose temporary down state is what shifts the icon in the next paint.
 */
#include "ui/icon_button.h"

#include <QKeyEvent>
#include <QStyleOptionButton>
#include <QStyleOptionFocusRect>
#include <QStylePainter>

namespace textoril {

namespace {
constexpr int kInteriorInset = 2;
}

IconButton::IconButton(const QIcon& icon, QSize iconSize, const QString& toolTip, QWidget* parent)
    : QPushButton(parent) {
  setIcon(icon);
  setIconSize(iconSize);
  setToolTip(toolTip);
  // A screen reader says the button's purpose, not just "button".
  setAccessibleName(toolTip);
  setAutoDefault(false);
}

void IconButton::keyPressEvent(QKeyEvent* event) {
  // Outside a dialog Qt's push button ignores Enter; here it presses the
  // button, as Space does (shown pressed for a moment, then clicked).
  if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
      (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier && !event->isAutoRepeat()) {
    animateClick();
    event->accept();
    return;
  }
  // Space, modified Enter and the repeats of a held Enter take Qt's own path.
  QPushButton::keyPressEvent(event);
}

void IconButton::paintEvent(QPaintEvent*) {
  QStylePainter painter(this);
  QStyleOptionButton option;
  initStyleOption(&option);
  // Only this local option is emptied; icon() below still returns the button's icon.
  option.icon = QIcon();
  option.text.clear();
  painter.drawControl(QStyle::CE_PushButtonBevel, option);

  const QRect interior = rect().adjusted(kInteriorInset, kInteriorInset, -kInteriorInset, -kInteriorInset);
  const QIcon::Mode mode = isEnabled() ? QIcon::Normal : QIcon::Disabled;
  const QPixmap pixmap = icon().pixmap(iconSize(), devicePixelRatio(), mode);
  // Centring uses the requested icon size: 16x16 in a 32x26 button starts at (8, 5), or (9, 6)
  // while down.
  QPoint topLeft(rect().left() + (rect().width() - iconSize().width()) / 2,
                 rect().top() + (rect().height() - iconSize().height()) / 2);
  if (isDown()) topLeft += QPoint(1, 1);
  painter.save();
  painter.setClipRect(interior);
  painter.drawPixmap(topLeft, pixmap);
  painter.restore();

  if (hasFocus()) {
    QStyleOptionFocusRect focus;
    focus.initFrom(this);
    focus.rect = interior.adjusted(1, 1, -1, -1);
    painter.drawPrimitive(QStyle::PE_FrameFocusRect, focus);
  }
}

}  // namespace textoril
