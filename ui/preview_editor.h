// The read-only result view. Every glyph stands exactly where the glyph width
// table puts it: glyph i of a line at the sum of the advances before it, summed
// in the table's own units and only then turned into pixels, so a long line
// does not drift; line r at r x lineHeight. Scrolls both ways, takes part in
// the focus chain (Tab leaves it), selects with mouse and keys and copies the
// selection as plain text.
#pragma once

#include <QAbstractScrollArea>
#include <QPointF>
#include <QString>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "ui/glyph_painter.h"

class QAction;
class QImage;
class QMenu;

namespace textoril {

// What the preview needs to know about the font.
struct PreviewGlyphs {
  std::array<int32_t, 256> advance{};  // per Windows-1252 code, in 1/unitsPerPixel px
  int64_t unitsPerPixel = 1;
  int lineHeight = 0;  // px from one line's top to the next
  int ascent = 0;      // px from a line's top to its baseline
  std::shared_ptr<const GlyphPainter> painter;  // null draws no glyphs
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
  TextPosition anchorPosition() const { return anchor_; }
  void setSelection(TextPosition anchor, TextPosition cursor);
  bool hasSelection() const { return anchor_ != cursor_; }
  QString selectedText() const;  // lines joined with "\n"
  void selectAll();
  void copy() const;  // the selection on the clipboard as plain text; nothing without one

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

 private:
  std::string_view lineBytes(int line) const;
  int lineHeightPx() const { return glyphs_.lineHeight > 0 ? glyphs_.lineHeight : 1; }
  void measureWidestLine();
  void updateScrollBars();
  // Moves the cursor; the anchor follows unless the selection is extended.
  void moveCursor(TextPosition to, bool extend);
  void ensureVisible(TextPosition position);
  QString textBetween(TextPosition from, TextPosition to) const;
  void paintLine(QPainter& painter, int line, double originX, double baseline, double left, double right) const;
  // The zoom's members live in preview_editor_zoom.cpp.
  void addZoomActions();
  // Lines first..last at the zoom, in text coordinates (the painter scaled).
  void paintZoomed(QPainter& painter, const QRect& area);
  // Far out, where the viewport shows more glyphs than a frame can draw, the
  // whole text is drawn once into an image at the zoom and shown from there.
  bool drawsFromImage() const;
  const QImage& zoomedImage();
  void dropZoomedImage();

  std::string text_;
  std::vector<size_t> lineStart_;    // byte offset of each line
  std::vector<uint32_t> lineLength_;  // bytes of each line without its end
  int64_t widestLineUnits_ = 0;
  int32_t widestAdvance_ = 0;
  PreviewGlyphs glyphs_;
  TextPosition anchor_;
  TextPosition cursor_;
  bool dragging_ = false;
  std::vector<QAction*> contextActions_;
  std::array<QAction*, 3> zoomActions_{};
  double zoom_ = 1.0;
  std::unique_ptr<QImage> zoomedImage_;  // the whole text at zoom_, without selection
};

}  // namespace textoril
