/*
 * Finds a window's top-left corner by halving the space left over on each axis; moving the window
 * is up to the caller.
 */
#include "ui/window_placement.h"

#include <algorithm>

namespace textoril {

QPoint centredOnScreen(QSize outer, const QRect& screen) {
  const int width = std::min(outer.width(), screen.width());
  const int height = std::min(outer.height(), screen.height());
  return {screen.left() + (screen.width() - width) / 2, screen.top() + (screen.height() - height) / 2};
}

QPoint centredOverOwner(QSize outer, const QRect& ownerFrame) {
  const int left = ownerFrame.left() + (ownerFrame.width() - outer.width()) / 2;
  const int top = ownerFrame.top() + (ownerFrame.height() - outer.height()) / 2;
  // A 300 wide window over a 200 wide owner at left 10 gives 10 - 50 = -40, raised to 0.
  return {std::max(left, 0), std::max(top, 0)};
}

}  // namespace textoril
