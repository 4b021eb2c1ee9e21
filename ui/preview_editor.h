// The read-only result view. Every glyph stands exactly where the glyph width
// table puts it: glyph i of a line at the sum of the advances before it, summed
// in the table's own units and only then turned into pixels, so a long line
// does not drift; line r at r x lineHeight. Scrolls both ways, takes part in
// the focus chain (Tab leaves it), selects with mouse and keys as Qt's
// read-only editors do (double-click a run, triple-click a line, Ctrl+arrows
// by words, dragging past the edge scrolls), blinks its caret, and copies the
// selection with the copy button's flavours; under X11 the selection is also
// the primary selection. Assistive technology reads it as the read-only text
// "Vorschau" (ui/preview_accessible.h).
#pragma once

#include <QAbstractScrollArea>
#include <QBasicTimer>
#include <QPoint>
#include <QPointF>
#include <QRectF>
#include <QString>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "fonttext/html_fragment.h"
#include "ui/glyph_painter.h"

class QAction;
class QImage;
class QMenu;

namespace textoril {

// What the preview needs to know about the font.
struct PreviewGlyphs {
  std::array<int32_t, 256> advance{};  // per byte of the text, in 1/unitsPerPixel px
  int64_t unitsPerPixel = 1;
  int lineHeight = 0;  // px from one line's top to the next
  int ascent = 0;      // px from a line's top to its baseline
  std::shared_ptr<const GlyphPainter> painter;  // null draws no glyphs
  // What each byte stands for (the font's repertoire); null: Windows-1252.
  std::shared_ptr<const CharPalette> palette;
};

struct TextPosition {
  int line = 0;
  int column = 0;  // a glyph boundary: 0 .. the line's length
  friend bool operator==(const TextPosition&, const TextPosition&) = default;
  friend auto operator<=>(const TextPosition&, const TextPosition&) = default;
};

class PreviewEditor final : public QAbstractScrollArea {
  Q_OBJECT

 public:
  // Space between the viewport's edge and the text.
  static constexpr int kTextMargin = 4;

  explicit PreviewEditor(QWidget* parent = nullptr);
  ~PreviewEditor() override;

  // The whole text, Windows-1252; lines end at "\r\n", "\n" or a lone "\r",
  // and a line end at the very end is followed by an empty last line. Clears
  // the selection and scrolls back to the start; raises no signal.
  void setText(std::string windows1252);
  // A text with its line index and its widest line at `advance` worked out
  // aside: made on any thread (a long result off the event loop), then
  // taken by setIndexedText as setText takes the text. Throws
  // std::bad_alloc when its memory cannot be had.
  struct IndexedText {
    std::string text;
    std::vector<size_t> lineStart;
    std::vector<uint32_t> lineLength;
    std::vector<int> lineOffset;
    std::array<int32_t, 256> advance{};
    int64_t widestLineUnits = 0;
  };
  static IndexedText indexText(std::string windows1252, const std::array<int32_t, 256>& advance);
  // The widest line is measured anew when the preview's advances differ from the index's.
  void setIndexedText(IndexedText indexed);
  const std::string& text() const { return text_; }
  // The lines decoded to Unicode, joined with "\n".
  QString toPlainText() const;

  void setGlyphs(PreviewGlyphs glyphs);
  const PreviewGlyphs& glyphs() const { return glyphs_; }

  int lineCount() const { return static_cast<int>(lineStart_.size()); }
  int lineLength(int line) const { return static_cast<int>(lineLength_[static_cast<size_t>(line)]); }
  // Pen x of the glyph at `column` (the line's length gives where the line
  // ends), in px from the text's left edge.
  double glyphX(int line, int column) const;
  // Where the text's left edge and first line's top are in the viewport now.
  QPointF textOrigin() const;
  // The boundary nearest to a viewport point, clamped into the text.
  TextPosition positionAt(QPointF viewportPoint) const;

  TextPosition cursorPosition() const { return cursor_; }
  // The caret's line box in viewport pixels, at the current zoom and scroll.
  QRect caretRect() const;
  TextPosition anchorPosition() const { return anchor_; }
  void setSelection(TextPosition anchor, TextPosition cursor);
  bool hasSelection() const { return anchor_ != cursor_; }
  QString selectedText() const;  // lines joined with "\n"
  // The selection's Windows-1252 bytes, each line end within it "\r\n".
  std::string selectedBytes() const;
  void selectAll();
  // How a copied selection is styled as HTML: the font, its size, the line pitch.
  void setClipboardStyle(HtmlTextStyle style) { clipboardStyle_ = std::move(style); }
  const HtmlTextStyle& clipboardStyle() const { return clipboardStyle_; }
  // The selection on the clipboard as the copy button puts the whole result
  // there (makeClipboardData); nothing without a selection.
  void copy() const;

  // The text as assistive technology counts it: characters, each line end
  // one "\n" (toPlainText()).
  int characterCount() const;
  int offsetOf(TextPosition position) const;
  TextPosition positionOfOffset(int offset) const;  // clamped into the text
  // The cell of the glyph at `position` in viewport coordinates, its advance
  // wide and one line high; at a line's end, zero wide.
  QRectF glyphRect(TextPosition position) const;
  // Scrolls as little as needed to show the boundary.
  void ensureVisible(TextPosition position);
  // Whether the blinking caret is drawn at this moment.
  bool caretShown() const { return hasFocus() && caretVisible_; }

  // Shown after the editor's own entries in its context menu; not owned.
  void addContextAction(QAction* action);

  // Zoom: the text drawn at zoom() x its size, from the zoom at which the
  // whole text fits the viewport (or 1, if that is larger) up to kMaxZoom.
  // Only the drawing changes: text, selection and positions stay.
  static constexpr double kMaxZoom = 4.0;
  double zoom() const { return zoom_; }
  double smallestZoom() const;
  int zoomPercent() const;  // rounded
  // Held within the range; the text under the viewport's centre stays there.
  void setZoom(double zoom);
  void zoomIn();     // to the next step up (Ctrl++, Ctrl+wheel up)
  void zoomOut();    // to the next step down (Ctrl+-, Ctrl+wheel down)
  void resetZoom();  // 100 % (Ctrl+0)
  // The three as actions, with their keys anywhere in the editor's window;
  // they end the editor's context menu.
  QAction* zoomInAction() const { return zoomActions_[0]; }
  QAction* zoomOutAction() const { return zoomActions_[1]; }
  QAction* resetZoomAction() const { return zoomActions_[2]; }

 signals:
  // The cursor moved by a user action (click, drag, key).
  void cursorPositionChanged();
  // The zoom changed, by the user or the program.
  void zoomChanged(int percent);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void timerEvent(QTimerEvent* event) override;

 private:
  // What a drag extends by: the press's glyph boundary, or the word or line a
  // double or triple click selected.
  enum class DragUnit { character, word, line };
  struct Range {
    TextPosition begin, end;
  };
  Range unitAt(TextPosition position, DragUnit unit) const;
  void dragTo(QPointF viewportPoint);
  void restartCaretBlink();
  void putSelectionOnPrimary() const;
  TextPosition nextWordStart(TextPosition from) const;
  TextPosition previousWordStart(TextPosition from) const;
  std::string_view lineBytes(int line) const;
  int lineHeightPx() const { return glyphs_.lineHeight > 0 ? glyphs_.lineHeight : 1; }
  void measureWidestLine();
  void updateScrollBars();
  // Moves the cursor; the anchor follows unless the selection is extended.
  void moveCursor(TextPosition to, bool extend);
  QString textBetween(TextPosition from, TextPosition to) const;
  void paintLine(QPainter& painter, int line, double originX, double baseline, double left, double right) const;
  // The zoom's members live in preview_editor_zoom.cpp.
  void addZoomActions();
  // Lines first..last at the zoom, in text coordinates (the painter scaled).
  void paintZoomed(QPainter& painter, const QRect& area);
  // Far out, where the viewport shows more glyphs than a frame can draw, the
  // text is drawn into an image at the zoom and shown from there. The image
  // fills band by band of lines, each band once, as frames first show it.
  bool drawsFromImage() const;
  const QImage& zoomedImage(int firstLine, int lastLine);
  // The glyphs of lines firstLine to endLine (exclusive) at their full-size
  // places, with the painter's transform.
  void drawLines(QPainter& painter, int firstLine, int endLine) const;
  // One band of the zoomed image drawn at full size and area-averaged down.
  void reduceBand(int band);
  void dropZoomedImage();

  std::string text_;
  std::vector<size_t> lineStart_;    // byte offset of each line
  std::vector<uint32_t> lineLength_;  // bytes of each line without its end
  std::vector<int> lineOffset_;       // characters before each line, a line end counting one
  int64_t widestLineUnits_ = 0;
  int32_t widestAdvance_ = 0;
  PreviewGlyphs glyphs_;
  TextPosition anchor_;
  TextPosition cursor_;
  bool dragging_ = false;
  DragUnit dragUnit_ = DragUnit::character;
  Range dragOrigin_;        // the unit the drag started on
  QPointF lastDragPoint_;   // viewport point of the last drag move
  QBasicTimer scrollTimer_;  // runs while a drag is held past the viewport's edge
  qint64 lastDoubleClickTime_ = -1;  // ms since the epoch, for a triple click
  QPointF lastDoubleClickPoint_;
  QBasicTimer caretTimer_;
  bool caretVisible_ = true;
  HtmlTextStyle clipboardStyle_;
  std::vector<QAction*> contextActions_;
  std::array<QAction*, 3> zoomActions_{};
  double zoom_ = 1.0;
  std::unique_ptr<QImage> zoomedImage_;  // the text at zoom_, without selection
  std::vector<bool> zoomedBandDrawn_;     // which bands of lines the image holds
};

}  // namespace textoril
