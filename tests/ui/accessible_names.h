// What a screen reader would say for each control of a window: its
// accessible name, or else the name of the label linked to it.
#pragma once

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSlider>
#include <QAccessible>
#include <QComboBox>
#include <QLineEdit>
#include <QProgressBar>
#include <QStringList>
#include <QWidget>

namespace textoril {

// The spoken name: the control's own, else its labels' (Qt links a label to
// the control it is the buddy of).
inline QString spokenName(QWidget* control) {
  QAccessibleInterface* node = QAccessible::queryAccessibleInterface(control);
  if (node == nullptr) return {};
  QString name = node->text(QAccessible::Name).trimmed();
  if (!name.isEmpty()) return name;
  for (const auto& [label, relation] : node->relations(QAccessible::Label)) {
    if (label != nullptr) name = label->text(QAccessible::Name).trimmed();
    if (!name.isEmpty()) return name;
  }
  return {};
}

// Every control of `window` a user can reach or read (buttons, sliders,
// lists, edits, progress bars) that is shown and says nothing, described by
// its class and object name.
inline QStringList unnamedControls(QWidget* window) {
  QStringList unnamed;
  for (QWidget* widget : window->findChildren<QWidget*>()) {
    if (!widget->isVisibleTo(window) || widget->window() != window) continue;
    // A list's own items and a combo box's popup are read through the list.
    if (qobject_cast<QAbstractItemView*>(widget->parentWidget()) != nullptr) continue;
    if (widget->inherits("QComboBoxPrivateContainer")) continue;
    const bool control = qobject_cast<QAbstractButton*>(widget) || qobject_cast<QAbstractSlider*>(widget) ||
                         qobject_cast<QComboBox*>(widget) || qobject_cast<QLineEdit*>(widget) ||
                         qobject_cast<QAbstractItemView*>(widget) || qobject_cast<QProgressBar*>(widget) ||
                         widget->focusPolicy() != Qt::NoFocus;
    // A combo box's line edit and a scroll bar belong to their owner.
    if (!control || qobject_cast<QComboBox*>(widget->parentWidget()) != nullptr) continue;
    if (widget->inherits("QScrollBar")) continue;
    if (spokenName(widget).isEmpty()) {
      unnamed << QStringLiteral("%1 \"%2\"").arg(QString::fromLatin1(widget->metaObject()->className()),
                                                 widget->objectName());
    }
  }
  return unnamed;
}

}  // namespace textoril
