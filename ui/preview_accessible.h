// The preview as assistive technology (a screen reader, a test robot) sees
// it: a read-only, multi-line text named "Vorschau" with Qt's text interface:
// the whole text and any part of it, lines, caret, selection, and each
// character's cell at the position the glyph width table gives it.
#pragma once

#include <QAccessibleWidget>

namespace textoril {

class PreviewEditor;

class PreviewAccessible final : public QAccessibleWidget, public QAccessibleTextInterface {
 public:
  explicit PreviewAccessible(PreviewEditor* editor);

  void* interface_cast(QAccessible::InterfaceType type) override;
  QAccessible::State state() const override;

  void selection(int selectionIndex, int* startOffset, int* endOffset) const override;
  int selectionCount() const override;
  void addSelection(int startOffset, int endOffset) override;
  void removeSelection(int selectionIndex) override;
  void setSelection(int selectionIndex, int startOffset, int endOffset) override;
  int cursorPosition() const override;
  void setCursorPosition(int position) override;
  QString text(int startOffset, int endOffset) const override;
  // Lines are answered from the editor's own lines (each with its "\n");
  // other units by Qt's rules over the text.
  QString textBeforeOffset(int offset, QAccessible::TextBoundaryType boundaryType, int* startOffset,
                           int* endOffset) const override;
  QString textAfterOffset(int offset, QAccessible::TextBoundaryType boundaryType, int* startOffset,
                          int* endOffset) const override;
  QString textAtOffset(int offset, QAccessible::TextBoundaryType boundaryType, int* startOffset,
                       int* endOffset) const override;
  int characterCount() const override;
  QRect characterRect(int offset) const override;  // screen coordinates
  int offsetAtPoint(const QPoint& point) const override;
  void scrollToSubstring(int startIndex, int endIndex) override;
  QString attributes(int offset, int* startOffset, int* endOffset) const override;

  using QAccessibleWidget::text;

 private:
  PreviewEditor* editor() const;
  // The line holding `offset` as [start, end), its "\n" included; false past the text.
  bool lineAt(int offset, int* startOffset, int* endOffset) const;
};

// Makes Qt build a PreviewAccessible for every PreviewEditor; once per process.
void installPreviewAccessibility();

}  // namespace textoril
