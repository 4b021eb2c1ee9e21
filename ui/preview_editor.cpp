/*
 * Shows Windows-1252 text glyph by glyph, with a caret, selection, copying and zoom. The text is
 * kept as bytes beside an index of line starts, lengths and offsets, and the other methods reach
 * it through that index. Widths are summed as whole units and divided into pixels at the end, so
 * rounding errors do not pile up along a line. Mouse and keyboard input becomes a line and column
 * and ends in setSelection, which clamps it, asks for a repaint and informs assistive technology.
 * New text or new glyphs must refresh the widest line before the scroll bars are worked out from
 * it.
 */
#include "ui/preview_editor.h"

#include "ui/ui_text.h"

#include <QAccessible>
#include <QApplication>
#include <QAction>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDateTime>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPaintEvent>
#include <QScrollBar>
#include <QStyleHints>
#include <QTimerEvent>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

#include "fonttext/windows1252.h"
#include "ui/clipboard_text.h"
#include "ui/preview_accessible.h"
#include "ui/windows1252_text.h"

namespace textoril {

namespace {

constexpr int kHorizontalStep = 20;  // px per arrow click on the horizontal scroll bar
constexpr int kAutoScrollMilliseconds = 50;  // a drag held past the edge scrolls this often

// 0xA0 is the no-break space. Line ends need no case here, as lineBytes leaves them out.
bool isBlank(unsigned char code) { return code == ' ' || code == 0xA0 || code == '\t'; }

}  // namespace

PreviewEditor::PreviewEditor(QWidget* parent) : QAbstractScrollArea(parent) {
  // Before anything below asks for the editor's accessible interface, which
  // Qt keeps once made.
  installPreviewAccessibility();
  setFocusPolicy(Qt::StrongFocus);
  viewport()->setCursor(Qt::IBeamCursor);
  viewport()->setBackgroundRole(QPalette::Base);
  viewport()->setAutoFillBackground(true);
  horizontalScrollBar()->setSingleStep(kHorizontalStep);
  setAccessibleName(UiText::tr("Vorschau"));
  addZoomActions();
  // Even an empty text is indexed as one line of length 0. characterCount() and others rely on
  // this, since back() of an empty vector is undefined.
  setText({});
}

// The pointer is kept and used whenever the menu opens, so the action must live as long as that
// can happen.
void PreviewEditor::addContextAction(QAction* action) { contextActions_.push_back(action); }

PreviewEditor::~PreviewEditor() = default;

// Works from its arguments alone and touches no member of an editor. The advances are stored with
// the result so that setIndexedText can tell whether the measured width still holds. For
// "ab\r\ncd" the starts are 0 and 4, the lengths 2 and 2, and the offsets 0 and 3.
PreviewEditor::IndexedText PreviewEditor::indexText(std::string windows1252, const std::array<int32_t, 256>& advance) {
  IndexedText indexed;
  indexed.advance = advance;
  size_t start = 0;
  int64_t lineUnits = 0;
  for (size_t i = 0; i < windows1252.size(); ++i) {
    const unsigned char code = static_cast<unsigned char>(windows1252[i]);
    if (code != '\n' && code != '\r') {
      lineUnits += advance[code];
      continue;
    }
    indexed.lineStart.push_back(start);
    indexed.lineLength.push_back(static_cast<uint32_t>(i - start));
    indexed.widestLineUnits = std::max(indexed.widestLineUnits, lineUnits);
    lineUnits = 0;
    // A "\r\n" pair is one line end; without the skip its "\n" would add an empty line. A lone
    // "\r" or "\n" ends a line too.
    if (code == '\r' && i + 1 < windows1252.size() && windows1252[i + 1] == '\n') ++i;
    start = i + 1;
  }
  // What follows the last line end is a line as well, even when empty: "ab\n" has two lines.
  indexed.lineStart.push_back(start);
  indexed.lineLength.push_back(static_cast<uint32_t>(windows1252.size() - start));
  indexed.widestLineUnits = std::max(indexed.widestLineUnits, lineUnits);
  indexed.lineOffset.reserve(indexed.lineLength.size());
  int offset = 0;
  for (uint32_t length : indexed.lineLength) {
    indexed.lineOffset.push_back(offset);
    // A line end counts as one character even where the bytes hold "\r\n", because textBetween
    // joins lines with a single "\n".
    offset += static_cast<int>(length) + 1;
  }
  // Moved last, as the loops above still read the bytes.
  indexed.text = std::move(windows1252);
  return indexed;
}

void PreviewEditor::setText(std::string windows1252) { setIndexedText(indexText(std::move(windows1252), glyphs_.advance)); }

void PreviewEditor::setIndexedText(IndexedText indexed) {
  const bool accessible = QAccessible::isActive();
  // The old text has to be taken before it is replaced, and is decoded only if assistive
  // technology is listening.
  const QString before = accessible ? toPlainText() : QString();
  text_ = std::move(indexed.text);
  lineStart_.swap(indexed.lineStart);
  lineLength_.swap(indexed.lineLength);
  lineOffset_.swap(indexed.lineOffset);
  // The old positions may lie outside the new text, so selection, drag and automatic scrolling end
  // before anything uses them.
  anchor_ = cursor_ = TextPosition{};
  dragging_ = false;
  scrollTimer_.stop();
  // The width found while indexing is valid only for the same advances. If the glyphs changed
  // since, the lines are measured again.
  if (indexed.advance == glyphs_.advance) {
    widestLineUnits_ = indexed.widestLineUnits;
  } else {
    measureWidestLine();
  }
  dropZoomedImage();
  setZoom(zoom_);  // held within the new text's range
  updateScrollBars();
  horizontalScrollBar()->setValue(0);
  verticalScrollBar()->setValue(0);
  viewport()->update();
  if (accessible) {
    QAccessibleTextUpdateEvent event(this, 0, before, toPlainText());
    QAccessible::updateAccessibility(&event);
  }
}

int PreviewEditor::characterCount() const { return lineOffset_.back() + lineLength(lineCount() - 1); }

int PreviewEditor::offsetOf(TextPosition position) const {
  return lineOffset_[static_cast<size_t>(position.line)] + position.column;
}

TextPosition PreviewEditor::positionOfOffset(int offset) const {
  offset = std::clamp(offset, 0, characterCount());
  const auto after = std::upper_bound(lineOffset_.begin(), lineOffset_.end(), offset);
  const int line = static_cast<int>(after - lineOffset_.begin()) - 1;
  // The offset of a line end is the end of its line.
  return {line, std::min(offset - lineOffset_[static_cast<size_t>(line)], lineLength(line))};
}

QRectF PreviewEditor::glyphRect(TextPosition position) const {
  const QPointF origin = textOrigin();
  const double left = glyphX(position.line, position.column);
  // No glyph follows the last column, so a line end has a cell of no width.
  const double right =
      position.column < lineLength(position.line) ? glyphX(position.line, position.column + 1) : left;
  return QRectF(origin.x() + left, origin.y() + static_cast<double>(position.line) * lineHeightPx(), right - left,
                lineHeightPx());
}

QString PreviewEditor::toPlainText() const {
  return textBetween(TextPosition{}, TextPosition{lineCount() - 1, lineLength(lineCount() - 1)});
}

void PreviewEditor::setGlyphs(PreviewGlyphs glyphs) {
  glyphs_ = std::move(glyphs);
  // The value is a divisor in the width calculations, so zero and negative values are replaced.
  if (glyphs_.unitsPerPixel <= 0) glyphs_.unitsPerPixel = 1;
  // paintLine derives from this how far outside the painted area it still draws.
  widestAdvance_ = *std::max_element(glyphs_.advance.begin(), glyphs_.advance.end());
  // The text is unchanged but its widths are not; updateScrollBars() below reads the new result.
  measureWidestLine();
  dropZoomedImage();
  setZoom(zoom_);
  updateScrollBars();
  viewport()->update();
}

// The view points into text_ and becomes invalid once text_ is replaced. It holds no line end.
std::string_view PreviewEditor::lineBytes(int line) const {
  const auto index = static_cast<size_t>(line);
  return std::string_view(text_).substr(lineStart_[index], lineLength_[index]);
}

void PreviewEditor::measureWidestLine() {
  widestLineUnits_ = 0;
  for (int line = 0; line < lineCount(); ++line) {
    int64_t sum = 0;
    for (unsigned char code : lineBytes(line)) sum += glyphs_.advance[code];
    widestLineUnits_ = std::max(widestLineUnits_, sum);
  }
}

// The units before `column` are summed first and divided once. Advances of 600, 600 and 300 at 100
// units per pixel put column 2 at 12 pixels. The cost grows with the column, and a column past the
// end gives the width of the line.
double PreviewEditor::glyphX(int line, int column) const {
  int64_t sum = 0;
  for (unsigned char code : lineBytes(line).substr(0, static_cast<size_t>(column))) sum += glyphs_.advance[code];
  return static_cast<double>(sum) / static_cast<double>(glyphs_.unitsPerPixel);
}

QPointF PreviewEditor::textOrigin() const {
  return QPointF(kTextMargin - horizontalScrollBar()->value(), kTextMargin - verticalScrollBar()->value());
}

void PreviewEditor::updateScrollBars() {
  const QSize view = viewport()->size();
  // The text's exact size at the zoom, so the fitting zoom (worked out from
  // it) needs no scrolling; a hair under a whole pixel is rounding, not more text.
  const auto extent = [](double pixels) { return static_cast<int64_t>(std::ceil(pixels - 1e-6)); };
  const auto contentWidth =
      extent(static_cast<double>(widestLineUnits_) / static_cast<double>(glyphs_.unitsPerPixel) * zoom_) +
      2 * kTextMargin;
  const auto contentHeight = extent(static_cast<double>(lineCount()) * lineHeightPx() * zoom_) + 2 * kTextMargin;
  // Content smaller than the view gives a negative difference, which becomes an empty range: 300
  // pixels in a view of 500 give 0 to 0. The upper limit keeps very large texts within an int.
  auto fit = [](int64_t value) { return static_cast<int>(std::clamp<int64_t>(value, 0, INT32_MAX)); };
  horizontalScrollBar()->setRange(0, fit(contentWidth - view.width()));
  horizontalScrollBar()->setPageStep(view.width());
  verticalScrollBar()->setRange(0, fit(contentHeight - view.height()));
  verticalScrollBar()->setPageStep(view.height());
  verticalScrollBar()->setSingleStep(std::max(1, static_cast<int>(std::lround(lineHeightPx() * zoom_))));
}

TextPosition PreviewEditor::positionAt(QPointF viewportPoint) const {
  const QPointF origin = textOrigin();
  // Clamped as a double before the cast, so a point far outside cannot overflow; points above or
  // below the text take the first or last line.
  const double row = std::floor((viewportPoint.y() - origin.y()) / zoom_ / lineHeightPx());
  const int line = static_cast<int>(std::clamp(row, 0.0, static_cast<double>(lineCount() - 1)));
  // Units from the line's start; a boundary is taken once the point is past
  // the middle of the glyph before it.
  const double target = (viewportPoint.x() - origin.x()) / zoom_ * static_cast<double>(glyphs_.unitsPerPixel);
  int column = 0;
  int64_t sum = 0;
  // With two glyphs 10 pixels wide, an x of 4 gives column 0, 5 to 14 give column 1, and 15 or
  // more gives column 2.
  for (unsigned char code : lineBytes(line)) {
    const int32_t advance = glyphs_.advance[code];
    if (static_cast<double>(sum) + advance / 2.0 > target) break;
    sum += advance;
    ++column;
  }
  return {line, column};
}

// The common end of selection changes from mouse, keyboard and assistive technology. It does not
// emit cursorPositionChanged; callers that need the signal compare the cursor before and after.
void PreviewEditor::setSelection(TextPosition anchor, TextPosition cursor) {
  auto clamp = [this](TextPosition p) {
    // The line is clamped first, because the range of the column depends on it.
    p.line = std::clamp(p.line, 0, lineCount() - 1);
    p.column = std::clamp(p.column, 0, lineLength(p.line));
    return p;
  };
  const TextPosition oldAnchor = anchor_;
  const TextPosition oldCursor = cursor_;
  anchor_ = clamp(anchor);
  cursor_ = clamp(cursor);
  viewport()->update();
  // A drag within one glyph calls this again and again with the same positions; leaving here
  // spares needless events and clipboard writes.
  if (anchor_ == oldAnchor && cursor_ == oldCursor) return;
  restartCaretBlink();
  if (QAccessible::isActive()) {
    // The anchor can change while the cursor stays, so the cursor event is conditional and the
    // selection event below is not.
    if (cursor_ != oldCursor) {
      QAccessibleTextCursorEvent event(this, offsetOf(cursor_));
      QAccessible::updateAccessibility(&event);
    }
    const int from = offsetOf(std::min(anchor_, cursor_));
    const int to = offsetOf(std::max(anchor_, cursor_));
    QAccessibleTextSelectionEvent event(this, from, to);
    event.setCursorPosition(offsetOf(cursor_));
    QAccessible::updateAccessibility(&event);
  }
  // A drag puts its selection on the primary selection once, when it ends.
  if (!dragging_) putSelectionOnPrimary();
}

void PreviewEditor::selectAll() {
  setSelection(TextPosition{}, TextPosition{lineCount() - 1, lineLength(lineCount() - 1)});
}

QString PreviewEditor::textBetween(TextPosition from, TextPosition to) const {
  if (to < from) std::swap(from, to);
  QString result;
  for (int line = from.line; line <= to.line; ++line) {
    const std::string_view bytes = lineBytes(line);
    const size_t begin = line == from.line ? static_cast<size_t>(from.column) : 0;
    const size_t end = line == to.line ? static_cast<size_t>(to.column) : bytes.size();
    if (line != from.line) result += QLatin1Char('\n');
    result += decodeText(bytes.substr(begin, end - begin), glyphs_.palette.get());
  }
  return result;
}

QString PreviewEditor::selectedText() const { return hasSelection() ? textBetween(anchor_, cursor_) : QString(); }

// Gives the undecoded bytes and joins lines with "\r\n", whichever line end the text came with.
std::string PreviewEditor::selectedBytes() const {
  if (!hasSelection()) return {};
  const TextPosition from = std::min(anchor_, cursor_);
  const TextPosition to = std::max(anchor_, cursor_);
  std::string bytes;
  for (int line = from.line; line <= to.line; ++line) {
    const std::string_view row = lineBytes(line);
    const size_t begin = line == from.line ? static_cast<size_t>(from.column) : 0;
    const size_t end = line == to.line ? static_cast<size_t>(to.column) : row.size();
    if (line != from.line) bytes += "\r\n";
    bytes.append(row.substr(begin, end - begin));
  }
  return bytes;
}

void PreviewEditor::copy() const {
  // Without a selection the clipboard keeps what it had.
  if (!hasSelection()) return;
  if (QClipboard* clipboard = QGuiApplication::clipboard()) {
    clipboard->setMimeData(makeClipboardData(selectedBytes(), clipboardStyle_, glyphs_.palette.get()));
  }
}

// X11's primary selection (a middle click pastes it elsewhere), in the same
// flavours as a copy.
void PreviewEditor::putSelectionOnPrimary() const {
  if (!hasSelection()) return;
  QClipboard* clipboard = QGuiApplication::clipboard();
  if (clipboard == nullptr || !clipboard->supportsSelection()) return;
  // The clipboard takes ownership of the data object, so this one cannot be shared with the one
  // made in copy().
  clipboard->setMimeData(makeClipboardData(selectedBytes(), clipboardStyle_, glyphs_.palette.get()), QClipboard::Selection);
}

void PreviewEditor::restartCaretBlink() {
  // Shown at once after a move, so the caret does not vanish while it is being moved.
  caretVisible_ = true;
  const int flash = QGuiApplication::styleHints()->cursorFlashTime();
  // The flash time covers a full on and off cycle, so each phase gets half: 1000 ms makes the
  // timer fire every 500. With a time of 0 or below the caret stays lit without blinking.
  if (hasFocus() && flash > 0) {
    caretTimer_.start(flash / 2, this);
  } else {
    caretTimer_.stop();
  }
  viewport()->update();
}

// Passes the rest of the word, then the blanks after it: in "ab  cd", column 0 leads to 4. From a
// line end it goes to the next line's start, and at the end of the text it stays.
TextPosition PreviewEditor::nextWordStart(TextPosition from) const {
  const std::string_view bytes = lineBytes(from.line);
  if (static_cast<size_t>(from.column) >= bytes.size()) {
    return from.line + 1 < lineCount() ? TextPosition{from.line + 1, 0} : from;
  }
  size_t column = static_cast<size_t>(from.column);
  while (column < bytes.size() && !isBlank(static_cast<unsigned char>(bytes[column]))) ++column;
  while (column < bytes.size() && isBlank(static_cast<unsigned char>(bytes[column]))) ++column;
  return {from.line, static_cast<int>(column)};
}

// Mirrors nextWordStart, so the blanks come first: in "ab  cd", column 5 leads to 4, and 4 leads
// to 0. From column 0 it goes to the end of the line before.
TextPosition PreviewEditor::previousWordStart(TextPosition from) const {
  if (from.column == 0) return from.line > 0 ? TextPosition{from.line - 1, lineLength(from.line - 1)} : from;
  const std::string_view bytes = lineBytes(from.line);
  size_t column = static_cast<size_t>(from.column);
  while (column > 0 && isBlank(static_cast<unsigned char>(bytes[column - 1]))) --column;
  while (column > 0 && !isBlank(static_cast<unsigned char>(bytes[column - 1]))) --column;
  return {from.line, static_cast<int>(column)};
}

PreviewEditor::Range PreviewEditor::unitAt(TextPosition position, DragUnit unit) const {
  switch (unit) {
    case DragUnit::character: break;
    case DragUnit::word: {
      // The run of non-blank characters (or of blanks) around the position.
      const std::string_view bytes = lineBytes(position.line);
      if (bytes.empty()) break;
      // A position after the last character has none under it, so the last one decides: column 5
      // of "ab cd" selects "cd", 3 to 5.
      const size_t probe = std::min(static_cast<size_t>(position.column), bytes.size() - 1);
      const bool blank = isBlank(static_cast<unsigned char>(bytes[probe]));
      size_t begin = probe;
      size_t end = probe + 1;
      while (begin > 0 && isBlank(static_cast<unsigned char>(bytes[begin - 1])) == blank) --begin;
      while (end < bytes.size() && isBlank(static_cast<unsigned char>(bytes[end])) == blank) ++end;
      return {{position.line, static_cast<int>(begin)}, {position.line, static_cast<int>(end)}};
    }
    case DragUnit::line: {
      // The whole line with its line end, so it copies as a line of the text.
      const TextPosition end = position.line + 1 < lineCount() ? TextPosition{position.line + 1, 0}
                                                               : TextPosition{position.line, lineLength(position.line)};
      return {{position.line, 0}, end};
    }
  }
  return {position, position};
}

// Extends the selection to the unit under the point, keeping the unit the
// drag started on selected.
void PreviewEditor::dragTo(QPointF viewportPoint) {
  const TextPosition at = positionAt(viewportPoint);
  if (dragUnit_ == DragUnit::character) {
    moveCursor(at, true);
    return;
  }
  const Range unit = unitAt(at, dragUnit_);
  const TextPosition before = cursor_;
  // Before the starting unit the anchor moves to that unit's end, so it stays selected. In "aa bb
  // cc", a drag from "bb" (3 to 5) onto "aa" sets anchor 5 and cursor 0; onto "cc" it sets anchor
  // 3 and cursor 8.
  if (unit.begin < dragOrigin_.begin) {
    setSelection(dragOrigin_.end, unit.begin);
  } else {
    setSelection(dragOrigin_.begin, std::max(unit.end, dragOrigin_.end));
  }
  ensureVisible(cursor_);
  if (cursor_ != before) emit cursorPositionChanged();
}

// Without `extend` anchor and cursor both go to `to`, which drops the selection. The signal
// follows the scrolling, so receivers find the view already moved.
void PreviewEditor::moveCursor(TextPosition to, bool extend) {
  const TextPosition before = cursor_;
  setSelection(extend ? anchor_ : to, to);
  ensureVisible(cursor_);
  if (cursor_ != before) emit cursorPositionChanged();
}

// In viewport coordinates at the current zoom; contextMenuEvent places a menu opened by keyboard
// with it.
QRect PreviewEditor::caretRect() const {
  const double x = kTextMargin + glyphX(cursor_.line, cursor_.column) * zoom_ - horizontalScrollBar()->value();
  const int top = kTextMargin + static_cast<int>(std::floor(cursor_.line * lineHeightPx() * zoom_)) -
                  verticalScrollBar()->value();
  return QRect(static_cast<int>(std::round(x)), top, 1, static_cast<int>(std::ceil(lineHeightPx() * zoom_)));
}

// Works in content coordinates, where the scroll values are the view's top-left corner, and leaves
// an axis alone if the position is already in sight on it.
void PreviewEditor::ensureVisible(TextPosition position) {
  const QSize view = viewport()->size();
  const double x = kTextMargin + glyphX(position.line, position.column) * zoom_;
  const int top = kTextMargin + static_cast<int>(std::floor(position.line * lineHeightPx() * zoom_));
  const int height = static_cast<int>(std::ceil(lineHeightPx() * zoom_));
  QScrollBar* horizontal = horizontalScrollBar();
  QScrollBar* vertical = verticalScrollBar();
  if (x < horizontal->value()) {
    horizontal->setValue(static_cast<int>(std::floor(x)) - kTextMargin);
  } else if (x + 1 > horizontal->value() + view.width()) {
    // The extra 1 is the width of the caret. In a view 400 wide, an x of 500 scrolls to 101 plus
    // the margin.
    horizontal->setValue(static_cast<int>(std::ceil(x)) + 1 + kTextMargin - view.width());
  }
  if (top < vertical->value()) {
    vertical->setValue(top - kTextMargin);
  } else if (top + height > vertical->value() + view.height()) {
    vertical->setValue(top + height + kTextMargin - view.height());
  }
}

void PreviewEditor::paintEvent(QPaintEvent* event) {
  QPainter painter(viewport());
  const QRect area = event->rect();
  painter.fillRect(area, palette().brush(QPalette::Base));
  if (zoom_ != 1.0) return paintZoomed(painter, area);
  const QPointF origin = textOrigin();
  const int height = lineHeightPx();
  const int first = std::max(0, static_cast<int>(std::floor((area.top() - origin.y()) / height)));
  const int last = std::min(lineCount() - 1, static_cast<int>(std::floor((area.bottom() - origin.y()) / height)));
  for (int line = first; line <= last; ++line) {
    const double top = origin.y() + static_cast<double>(line) * height;
    // QRect::right() is the last pixel inside, hence the 1 added for the outer edge.
    paintLine(painter, line, origin.x(), top + glyphs_.ascent, area.left(), area.right() + 1);
  }
  // Drawn after the lines, so neither highlight nor glyphs cover it. The x is rounded to put the
  // bar on a whole pixel.
  if (caretShown()) {
    const double x = std::round(origin.x() + glyphX(cursor_.line, cursor_.column));
    const double top = origin.y() + static_cast<double>(cursor_.line) * height;
    painter.fillRect(QRectF(x, top, 1, height), palette().brush(QPalette::Text));
  }
}

// Draws the highlight first and the glyphs over it. `left` and `right` bound the area to paint, in
// viewport pixels.
void PreviewEditor::paintLine(QPainter& painter, int line, double originX, double baseline, double left,
                              double right) const {
  const std::string_view bytes = lineBytes(line);
  const double perPixel = static_cast<double>(glyphs_.unitsPerPixel);
  // Ink may reach past a glyph's advance (italics, "_"): draw two widest
  // advances more on either side of the area.
  const double slack = 2.0 * static_cast<double>(widestAdvance_) / perPixel + 2.0;

  int selectionBegin = 0;
  int selectionEnd = 0;
  if (hasSelection()) {
    const TextPosition from = std::min(anchor_, cursor_);
    const TextPosition to = std::max(anchor_, cursor_);
    if (line >= from.line && line <= to.line) {
      selectionBegin = line == from.line ? from.column : 0;
      selectionEnd = line == to.line ? to.column : static_cast<int>(bytes.size());
    }
  }
  // A selected line end shows as a space's width of highlight after the
  // line's text, so selected empty lines show too.
  bool lineEndSelected = false;
  if (hasSelection()) {
    const TextPosition from = std::min(anchor_, cursor_);
    const TextPosition to = std::max(anchor_, cursor_);
    lineEndSelected = line >= from.line && line < to.line;
  }
  if (selectionEnd > selectionBegin || lineEndSelected) {
    const double x0 = originX + glyphX(line, selectionBegin);
    double x1 = originX + glyphX(line, selectionEnd);
    if (lineEndSelected) x1 += std::max(1.0, static_cast<double>(glyphs_.advance[' ']) / perPixel);
    painter.fillRect(QRectF(x0, baseline - glyphs_.ascent, x1 - x0, lineHeightPx()),
                     palette().brush(QPalette::Highlight));
  }
  // Without a glyph painter the highlight still shows, but no text is drawn.
  if (!glyphs_.painter) return;

  // Skip to the first glyph that can reach into the area, summing in units.
  int64_t sum = 0;
  size_t begin = 0;
  while (begin < bytes.size() &&
         originX + static_cast<double>(sum + glyphs_.advance[static_cast<unsigned char>(bytes[begin])]) / perPixel <
             left - slack) {
    sum += glyphs_.advance[static_cast<unsigned char>(bytes[begin])];
    ++begin;
  }
  std::vector<unsigned char> codes;
  std::vector<QPointF> pens;
  bool selectedRun = false;
  // A draw call has one colour, so glyphs are gathered until the selection state changes. With
  // columns 2 to 4 of "abcdef" selected the runs are "ab", "cd" and "ef".
  auto flush = [&] {
    if (codes.empty()) return;
    painter.setPen(palette().color(selectedRun ? QPalette::HighlightedText : QPalette::Text));
    glyphs_.painter->drawGlyphs(painter, codes, pens);
    codes.clear();
    pens.clear();
  };
  for (size_t i = begin; i < bytes.size(); ++i) {
    const double x = originX + static_cast<double>(sum) / perPixel;
    if (x > right + slack) break;
    const bool selected = static_cast<int>(i) >= selectionBegin && static_cast<int>(i) < selectionEnd;
    if (selected != selectedRun) {
      flush();
      selectedRun = selected;
    }
    const auto code = static_cast<unsigned char>(bytes[i]);
    codes.push_back(code);
    pens.emplace_back(x, baseline);
    sum += glyphs_.advance[code];
  }
  // The last run meets no change of state, so it has to be drawn here.
  flush();
}

void PreviewEditor::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  setZoom(zoom_);
  // Ranges and page steps depend on the viewport's size.
  updateScrollBars();
}

void PreviewEditor::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) {
    QAbstractScrollArea::mousePressEvent(event);
    return;
  }
  dragging_ = true;
  lastDragPoint_ = event->position();
  // A press soon after a double click, near it, is a triple click: the line.
  const QStyleHints* hints = QGuiApplication::styleHints();
  const qint64 now = QDateTime::currentMSecsSinceEpoch();
  // Qt reports the third click as an ordinary press, so it is recognised by its time and distance
  // from the double click. A time of -1 means that none is pending.
  if (lastDoubleClickTime_ >= 0 && now - lastDoubleClickTime_ < hints->mouseDoubleClickInterval() &&
      (event->position() - lastDoubleClickPoint_).manhattanLength() < hints->startDragDistance()) {
    // Used up, so a fourth click counts as a plain press.
    lastDoubleClickTime_ = -1;
    dragUnit_ = DragUnit::line;
    dragOrigin_ = unitAt(positionAt(event->position()), DragUnit::line);
    const TextPosition before = cursor_;
    // The cursor lands at the start of the next line, if there is one; ensureVisible is left out,
    // so the view does not jump there.
    setSelection(dragOrigin_.begin, dragOrigin_.end);
    if (cursor_ != before) emit cursorPositionChanged();
    return;
  }
  dragUnit_ = DragUnit::character;
  // With Shift the anchor stays and the selection reaches to the click.
  moveCursor(positionAt(event->position()), event->modifiers() & Qt::ShiftModifier);
}

void PreviewEditor::mouseMoveEvent(QMouseEvent* event) {
  if (!dragging_ || !(event->buttons() & Qt::LeftButton)) return;
  lastDragPoint_ = event->position();
  dragTo(lastDragPoint_);
  // Held past the edge, the drag goes on scrolling without further moves.
  if (viewport()->rect().contains(lastDragPoint_.toPoint())) {
    scrollTimer_.stop();
  } else if (!scrollTimer_.isActive()) {
    // Started only if idle: restarting it on each move would keep putting off the next scroll.
    scrollTimer_.start(kAutoScrollMilliseconds, this);
  }
}

void PreviewEditor::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || !dragging_) return;
  // Cleared by the release, after which the selection held back during the drag goes to the
  // primary selection.
  dragging_ = false;
  scrollTimer_.stop();
  putSelectionOnPrimary();
}

void PreviewEditor::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  // Noted before the test for an empty line, so a third click there still selects the line.
  lastDoubleClickTime_ = QDateTime::currentMSecsSinceEpoch();
  lastDoubleClickPoint_ = event->position();
  const TextPosition at = positionAt(event->position());
  if (lineBytes(at.line).empty()) return;
  // Dragging on extends by whole runs.
  dragging_ = true;
  dragUnit_ = DragUnit::word;
  dragOrigin_ = unitAt(at, DragUnit::word);
  const TextPosition before = cursor_;
  setSelection(dragOrigin_.begin, dragOrigin_.end);
  if (cursor_ != before) emit cursorPositionChanged();
}

void PreviewEditor::timerEvent(QTimerEvent* event) {
  if (event->timerId() == caretTimer_.timerId()) {
    caretVisible_ = !caretVisible_;
    const QRectF caret = glyphRect(cursor_);
    viewport()->update(QRectF(caret.left() - 2, caret.top(), 5, caret.height()).toAlignedRect());
  } else if (event->timerId() == scrollTimer_.timerId()) {
    if (dragging_) {
      // The pointer rests but the view has scrolled, so the same point now falls on text further
      // on and the selection keeps growing.
      dragTo(lastDragPoint_);
    } else {
      scrollTimer_.stop();
    }
  } else {
    QAbstractScrollArea::timerEvent(event);
  }
}

void PreviewEditor::keyPressEvent(QKeyEvent* event) {
  if (event->matches(QKeySequence::Copy)) {
    copy();
    return;
  }
  if (event->matches(QKeySequence::SelectAll)) {
    const TextPosition before = cursor_;
    selectAll();
    if (cursor_ != before) emit cursorPositionChanged();
    return;
  }
  // Shift+F10 opens the context menu, as the Menu key does, at the caret.
  if (event->key() == Qt::Key_F10 && (event->modifiers() & ~Qt::KeypadModifier) == Qt::ShiftModifier) {
    // The keyboard reason makes contextMenuEvent work out its own place, so the empty points do
    // not matter.
    QContextMenuEvent menuEvent(QContextMenuEvent::Keyboard, QPoint(), QPoint(), event->modifiers());
    contextMenuEvent(&menuEvent);
    return;
  }
  const bool extend = event->modifiers() & Qt::ShiftModifier;
  const bool wholeText = event->modifiers() & Qt::ControlModifier;
  const int last = lineCount() - 1;
  const int pageLines = std::max(1, viewport()->height() / lineHeightPx() - 1);
  TextPosition to = cursor_;
  // Up and down keep the cursor's x as near as the other line allows.
  auto sameX = [this](int line) {
    const QPointF origin = textOrigin();
    return positionAt(QPointF(origin.x() + glyphX(cursor_.line, cursor_.column),
                              origin.y() + (line + 0.5) * lineHeightPx()));
  };
  // Left and Right without Shift first collapse a selection to its edge.
  const bool collapse = hasSelection() && !extend && !wholeText;
  switch (event->key()) {
    case Qt::Key_Left:
      // With 3 to 7 selected, Left goes to 3 and Right to 7, whichever end holds the cursor.
      if (collapse) {
        to = std::min(anchor_, cursor_);
      } else if (wholeText) {
        to = previousWordStart(to);
      } else if (to.column > 0) {
        --to.column;
      } else if (to.line > 0) {
        --to.line;
        to.column = lineLength(to.line);
      }
      break;
    case Qt::Key_Right:
      if (collapse) {
        to = std::max(anchor_, cursor_);
      } else if (wholeText) {
        to = nextWordStart(to);
      } else if (to.column < lineLength(to.line)) {
        ++to.column;
      } else if (to.line < last) {
        ++to.line;
        to.column = 0;
      }
      break;
    case Qt::Key_Up: to = sameX(std::max(0, to.line - 1)); break;
    case Qt::Key_Down: to = sameX(std::min(last, to.line + 1)); break;
    case Qt::Key_PageUp: to = sameX(std::max(0, to.line - pageLines)); break;
    case Qt::Key_PageDown: to = sameX(std::min(last, to.line + pageLines)); break;
    case Qt::Key_Home: to = wholeText ? TextPosition{} : TextPosition{to.line, 0}; break;
    case Qt::Key_End:
      to = wholeText ? TextPosition{last, lineLength(last)} : TextPosition{to.line, lineLength(to.line)};
      break;
    default:
      // Keys without a meaning here go to the base class, and the return keeps them from reaching
      // moveCursor and dropping the selection.
      QAbstractScrollArea::keyPressEvent(event);
      return;
  }
  moveCursor(to, extend);
}

void PreviewEditor::contextMenuEvent(QContextMenuEvent* event) {
  QMenu menu(this);
  QAction* copyAction = menu.addAction(UiText::tr("Kopieren"), this, &PreviewEditor::copy);
  // Shows the key beside the entry. The menu exists only while it is open; otherwise keyPressEvent
  // handles the key.
  copyAction->setShortcut(QKeySequence::Copy);
  copyAction->setEnabled(hasSelection());
  QAction* selectAllAction = menu.addAction(UiText::tr("Alles markieren"), this, &PreviewEditor::selectAll);
  selectAllAction->setShortcut(QKeySequence::SelectAll);
  if (!contextActions_.empty()) menu.addSeparator();
  // Adding an action to a menu does not hand over ownership, so these outlive the menu, which is
  // destroyed on return.
  for (QAction* action : contextActions_) menu.addAction(action);
  menu.addSeparator();
  for (QAction* action : zoomActions_) menu.addAction(action);
  QPoint at = event->globalPos();
  // From the keyboard (the Menu key, Shift+F10) the menu opens under the
  // caret, not where the mouse happens to be; a caret scrolled out of
  // sight gives the nearest point of the visible text.
  if (event->reason() == QContextMenuEvent::Keyboard) {
    const QRect caret = caretRect();
    const QRect shown = viewport()->rect();
    const QPoint below(std::clamp(caret.left(), shown.left(), shown.right()),
                       std::clamp(caret.bottom() + 1, shown.top(), shown.bottom()));
    at = viewport()->mapToGlobal(below);
  }
  menu.exec(at);
}

void PreviewEditor::focusInEvent(QFocusEvent* event) {
  QAbstractScrollArea::focusInEvent(event);
  // Comes after the base class; the blink starts only if the editor has the focus.
  restartCaretBlink();
}

void PreviewEditor::focusOutEvent(QFocusEvent* event) {
  QAbstractScrollArea::focusOutEvent(event);
  caretTimer_.stop();
  // Stopping the timer ends its repaints too, so one is requested here to bring the caret up to
  // date.
  viewport()->update();
}

}  // namespace textoril
