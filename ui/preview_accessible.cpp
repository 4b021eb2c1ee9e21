/*
 * Answers accessibility queries by turning flat character offsets into the editor's line and
 * column positions and back. It keeps no text or caret of its own: answers are read from the
 * editor at the moment of the call, so they follow a change of text without any update here. The
 * line queries share lineAt, and step to a neighbouring line by asking it about an offset just
 * outside the current one. The factory at the end is how Qt comes to build this object, and it
 * must be registered before an editor's interface is first asked for.
 */
#include "ui/preview_accessible.h"

#include "ui/ui_text.h"

#include <QScrollBar>

#include <algorithm>
#include <cmath>

#include "ui/preview_editor.h"

namespace textoril {

PreviewAccessible::PreviewAccessible(PreviewEditor* editor)
    : QAccessibleWidget(editor, QAccessible::EditableText, UiText::tr("Vorschau")) {}

PreviewEditor* PreviewAccessible::editor() const { return static_cast<PreviewEditor*>(widget()); }

// The cast makes the pointer refer to the second base class; handing back plain `this` as void*
// would give callers the wrong base.
void* PreviewAccessible::interface_cast(QAccessible::InterfaceType type) {
  if (type == QAccessible::TextInterface) return static_cast<QAccessibleTextInterface*>(this);
  return QAccessibleWidget::interface_cast(type);
}

// Starts from the widget's own state so that flags such as focused or disabled survive.
QAccessible::State PreviewAccessible::state() const {
  QAccessible::State state = QAccessibleWidget::state();
  state.readOnly = true;
  state.editable = false;
  state.multiLine = true;
  state.selectableText = true;
  state.focusable = true;
  return state;
}

// An unknown index or an empty selection gives 0 and 0. A backward selection is put in order:
// anchor at 9 and cursor at 4 are reported as 4 to 9.
void PreviewAccessible::selection(int selectionIndex, int* startOffset, int* endOffset) const {
  *startOffset = *endOffset = 0;
  if (selectionIndex != 0 || !editor()->hasSelection()) return;
  const TextPosition anchor = editor()->anchorPosition();
  const TextPosition cursor = editor()->cursorPosition();
  *startOffset = editor()->offsetOf(std::min(anchor, cursor));
  *endOffset = editor()->offsetOf(std::max(anchor, cursor));
}

int PreviewAccessible::selectionCount() const { return editor()->hasSelection() ? 1 : 0; }

// The editor holds a single selection, so adding one replaces it.
void PreviewAccessible::addSelection(int startOffset, int endOffset) { setSelection(0, startOffset, endOffset); }

// Collapses the selection onto the cursor, so the caret stays where it was.
void PreviewAccessible::removeSelection(int selectionIndex) {
  if (selectionIndex != 0) return;
  const TextPosition cursor = editor()->cursorPosition();
  editor()->setSelection(cursor, cursor);
}

// The start becomes the anchor and the end the cursor; positionOfOffset holds both within the
// text.
void PreviewAccessible::setSelection(int selectionIndex, int startOffset, int endOffset) {
  if (selectionIndex != 0) return;
  editor()->setSelection(editor()->positionOfOffset(startOffset), editor()->positionOfOffset(endOffset));
}

int PreviewAccessible::cursorPosition() const { return editor()->offsetOf(editor()->cursorPosition()); }

void PreviewAccessible::setCursorPosition(int position) {
  const TextPosition at = editor()->positionOfOffset(position);
  editor()->setSelection(at, at);
  editor()->ensureVisible(at);
}

QString PreviewAccessible::text(int startOffset, int endOffset) const {
  const int count = characterCount();
  // A negative or too large end means the end of the text. It is settled before the start is
  // clamped against it, so a start past the end gives an empty string: text(8, 3) becomes 3 to 3.
  if (endOffset < 0 || endOffset > count) endOffset = count;
  startOffset = std::clamp(startOffset, 0, endOffset);
  return editor()->toPlainText().mid(startOffset, endOffset - startOffset);
}

// The offset just past the last character is accepted, as the caret may stand there. In "ab\ncd"
// offset 2, the line end, gives 0 to 3, and offset 5 gives 3 to 5.
bool PreviewAccessible::lineAt(int offset, int* startOffset, int* endOffset) const {
  const int count = characterCount();
  if (offset < 0 || offset > count) return false;
  const TextPosition position = editor()->positionOfOffset(offset);
  *startOffset = editor()->offsetOf({position.line, 0});
  const bool lastLine = position.line + 1 >= editor()->lineCount();
  *endOffset = lastLine ? count : editor()->offsetOf({position.line + 1, 0});
  return true;
}

QString PreviewAccessible::textAtOffset(int offset, QAccessible::TextBoundaryType boundaryType, int* startOffset,
                                        int* endOffset) const {
  if (boundaryType != QAccessible::LineBoundary) {
    return QAccessibleTextInterface::textAtOffset(offset, boundaryType, startOffset, endOffset);
  }
  *startOffset = *endOffset = -1;
  // When lineAt fails it leaves the outputs alone, so they stay at -1.
  if (!lineAt(offset, startOffset, endOffset)) return {};
  return text(*startOffset, *endOffset);
}

QString PreviewAccessible::textBeforeOffset(int offset, QAccessible::TextBoundaryType boundaryType, int* startOffset,
                                            int* endOffset) const {
  if (boundaryType != QAccessible::LineBoundary) {
    return QAccessibleTextInterface::textBeforeOffset(offset, boundaryType, startOffset, endOffset);
  }
  *startOffset = *endOffset = -1;
  int start = 0;
  int end = 0;
  if (!lineAt(offset, &start, &end) || start == 0) return {};
  // start - 1 is the line end of the line before, so lineAt finds that line: in "ab\ncd", offset 4
  // has start 3, and asking for 2 gives 0 to 3.
  lineAt(start - 1, startOffset, endOffset);
  return text(*startOffset, *endOffset);
}

QString PreviewAccessible::textAfterOffset(int offset, QAccessible::TextBoundaryType boundaryType, int* startOffset,
                                           int* endOffset) const {
  if (boundaryType != QAccessible::LineBoundary) {
    return QAccessibleTextInterface::textAfterOffset(offset, boundaryType, startOffset, endOffset);
  }
  *startOffset = *endOffset = -1;
  int start = 0;
  int end = 0;
  if (!lineAt(offset, &start, &end) || end >= characterCount()) return {};
  // The end is exclusive, so it is also the first offset of the next line.
  lineAt(end, startOffset, endOffset);
  return text(*startOffset, *endOffset);
}

int PreviewAccessible::characterCount() const { return editor()->characterCount(); }

QRect PreviewAccessible::characterRect(int offset) const {
  if (offset < 0 || offset > characterCount()) return {};
  const QRectF cell = editor()->glyphRect(editor()->positionOfOffset(offset));
  // Whole pixels that cover the cell.
  const QPoint topLeft(static_cast<int>(std::floor(cell.left())), static_cast<int>(std::floor(cell.top())));
  const QPoint bottomRight(static_cast<int>(std::ceil(cell.right())), static_cast<int>(std::ceil(cell.bottom())));
  const QPoint screen = editor()->viewport()->mapToGlobal(topLeft);
  return QRect(screen, QSize(bottomRight.x() - topLeft.x(), bottomRight.y() - topLeft.y()));
}

int PreviewAccessible::offsetAtPoint(const QPoint& point) const {
  const QPointF local = editor()->viewport()->mapFromGlobal(QPointF(point));
  const QPointF origin = editor()->textOrigin();
  // The row stays a double until it has been checked against the line count, so a point far away
  // cannot overflow the int.
  const double row = std::floor((local.y() - origin.y()) / std::max(1, editor()->glyphs().lineHeight));
  if (row < 0 || row >= editor()->lineCount()) return -1;
  const int line = static_cast<int>(row);
  const double x = local.x() - origin.x();
  // An empty line has width 0 and leaves here for any x, so the search below has at least one
  // glyph.
  if (x < 0 || x >= editor()->glyphX(line, editor()->lineLength(line))) return -1;
  // The glyph whose cell holds the point.
  int low = 0;
  int high = editor()->lineLength(line) - 1;
  // Rounding the middle up makes the loop end: with low 2 and high 3 it tries 3, where rounding
  // down would try 2 for ever.
  while (low < high) {
    const int middle = (low + high + 1) / 2;
    if (editor()->glyphX(line, middle) <= x) {
      low = middle;
    } else {
      high = middle - 1;
    }
  }
  return editor()->offsetOf({line, low});
}

// The start is scrolled to last, so it is what stays in sight when the piece is larger than the
// view.
void PreviewAccessible::scrollToSubstring(int startIndex, int endIndex) {
  editor()->ensureVisible(editor()->positionOfOffset(endIndex));
  editor()->ensureVisible(editor()->positionOfOffset(startIndex));
}

QString PreviewAccessible::attributes(int offset, int* startOffset, int* endOffset) const {
  // One run without attributes of its own: the whole text is in one font.
  *startOffset = 0;
  *endOffset = characterCount();
  if (offset < 0 || offset > characterCount()) *startOffset = *endOffset = -1;
  return {};
}

namespace {

// Null tells Qt that this factory does not handle the class, and Qt goes on looking.
QAccessibleInterface* previewFactory(const QString& className, QObject* object) {
  if (className == QLatin1String(PreviewEditor::staticMetaObject.className()) && object && object->isWidgetType()) {
    return new PreviewAccessible(static_cast<PreviewEditor*>(object));
  }
  return nullptr;
}

}  // namespace

void installPreviewAccessibility() {
  // The initialiser of a local static runs once, so further editors do not register the factory
  // again.
  static const bool installed = [] {
    QAccessible::installFactory(previewFactory);
    return true;
  }();
  (void)installed;
}

}  // namespace textoril
