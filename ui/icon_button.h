// A push button that shows only its icon: centred, clipped 2 pixels inside
// the edge, one pixel right and down while pressed, greyed while disabled.
// With the keyboard focus, Space, Enter and Return press it.
#pragma once

#include <QPushButton>

namespace textoril {

class IconButton final : public QPushButton {
  Q_OBJECT

 public:
  IconButton(const QIcon& icon, QSize iconSize, const QString& toolTip, QWidget* parent);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
};

}  // namespace textoril
