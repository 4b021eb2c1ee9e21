// The preview's zoom: its range and steps, the keys and the wheel, and the
// drawing at a zoom other than 100 % (at 100 % paintEvent draws as it always has).
#include <QAction>

#include "ui/ui_text.h"
#include <QImage>
#include <QPainter>
#include <QPaintEvent>
#include <QScrollBar>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <iterator>

#include "ui/preview_editor.h"

namespace textoril {

namespace {

// Where Ctrl++ and Ctrl+- stop on their way; the ends are the fitting zoom and kMaxZoom.
constexpr double kZoomSteps[] = {0.1, 0.25, 0.33, 0.5, 0.67, 0.75, 1.0, 1.25, 1.5, 2.0, 3.0, 4.0};
// Below this the zoom is not worth drawing (and a tiny one would divide by nearly 0).
constexpr double kTinyZoom = 0.01;
// Glyphs a frame draws one by one at most; beyond them, a zoomed-out frame
// is shown from an image drawn once at its zoom.
constexpr double kMostGlyphsDrawnPerFrame = 12000.0;
constexpr qint64 kLargestZoomedImagePixels = qint64{64} << 20;
// Lines drawn into the zoomed image at a time.
constexpr int kLinesPerBand = 16;

}  // namespace

void PreviewEditor::addZoomActions() {
  const auto addZoomAction = [this](const QString& text, const QList<QKeySequence>& keys, void (PreviewEditor::*slot)()) {
    auto* action = new QAction(text, this);
    action->setShortcuts(keys);
    action->setShortcutContext(Qt::WindowShortcut);
    connect(action, &QAction::triggered, this, slot);
    addAction(action);
    return action;
  };
  // Ctrl+= as well: "+" needs Shift on many keyboards.
  zoomActions_ = {
      addZoomAction(UiText::tr("Vergrößern"), {QKeySequence::ZoomIn, QKeySequence(Qt::CTRL | Qt::Key_Equal)},
                    &PreviewEditor::zoomIn),
      addZoomAction(UiText::tr("Verkleinern"), {QKeySequence::ZoomOut}, &PreviewEditor::zoomOut),
      addZoomAction(UiText::tr("Originalgröße"), {QKeySequence(Qt::CTRL | Qt::Key_0)}, &PreviewEditor::resetZoom),
  };
}

double PreviewEditor::smallestZoom() const {
  const double width = static_cast<double>(widestLineUnits_) / static_cast<double>(glyphs_.unitsPerPixel);
  const double height = static_cast<double>(lineCount()) * lineHeightPx();
  const double roomX = viewport()->width() - 2.0 * kTextMargin;
  const double roomY = viewport()->height() - 2.0 * kTextMargin;
  double fit = 1.0;
  if (width > 0 && roomX > 0) fit = std::min(fit, roomX / width);
  if (height > 0 && roomY > 0) fit = std::min(fit, roomY / height);
  return std::max(fit, kTinyZoom);
}

int PreviewEditor::zoomPercent() const { return static_cast<int>(std::lround(zoom_ * 100.0)); }

void PreviewEditor::setZoom(double zoom) {
  const double held = std::clamp(std::isfinite(zoom) ? zoom : 1.0, smallestZoom(), kMaxZoom);
  if (held == zoom_) return;
  // The text point under the viewport's centre stays there.
  const QPointF centre(viewport()->width() / 2.0, viewport()->height() / 2.0);
  const QPointF textPoint = (centre - textOrigin()) / zoom_;
  zoom_ = held;
  dropZoomedImage();
  updateScrollBars();
  const QPointF scroll = textPoint * zoom_ - centre + QPointF(kTextMargin, kTextMargin);
  horizontalScrollBar()->setValue(static_cast<int>(std::lround(scroll.x())));
  verticalScrollBar()->setValue(static_cast<int>(std::lround(scroll.y())));
  viewport()->update();
  emit zoomChanged(zoomPercent());
}

void PreviewEditor::zoomIn() {
  for (const double step : kZoomSteps) {
    if (step > zoom_ * 1.001) return setZoom(step);
  }
  setZoom(kMaxZoom);
}

void PreviewEditor::zoomOut() {
  for (auto step = std::rbegin(kZoomSteps); step != std::rend(kZoomSteps); ++step) {
    if (*step < zoom_ / 1.001) return setZoom(std::max(*step, smallestZoom()));
  }
  setZoom(smallestZoom());
}

void PreviewEditor::resetZoom() { setZoom(1.0); }

void PreviewEditor::paintZoomed(QPainter& painter, const QRect& area) {
  const QPointF origin = textOrigin();
  const double height = lineHeightPx();
  // The area in the text's own pixels.
  const double left = (area.left() - origin.x()) / zoom_;
  const double right = (area.right() + 1 - origin.x()) / zoom_;
  const double areaTop = (area.top() - origin.y()) / zoom_;
  const double areaBottom = (area.bottom() + 1 - origin.y()) / zoom_;
  const int first = std::max(0, static_cast<int>(std::floor(areaTop / height)));
  const int last = std::min(lineCount() - 1, static_cast<int>(std::floor(areaBottom / height)));
  painter.save();
  painter.translate(origin);
  painter.scale(zoom_, zoom_);
  if (drawsFromImage()) {
    // The selection under the glyphs, then the glyphs drawn once at this zoom.
    if (hasSelection()) {
      const TextPosition from = std::min(anchor_, cursor_);
      const TextPosition to = std::max(anchor_, cursor_);
      for (int line = std::max(first, from.line); line <= std::min(last, to.line); ++line) {
        const double x0 = glyphX(line, line == from.line ? from.column : 0);
        const double x1 = glyphX(line, line == to.line ? to.column : lineLength(line));
        painter.fillRect(QRectF(x0, line * height, x1 - x0, height), palette().brush(QPalette::Highlight));
      }
    }
    painter.resetTransform();
    // A line's glyphs may reach into the lines next to it.
    painter.drawImage(origin, zoomedImage(std::max(0, first - 1), std::min(lineCount() - 1, last + 1)));
  } else {
    for (int line = first; line <= last; ++line) {
      paintLine(painter, line, 0.0, line * height + glyphs_.ascent, left, right);
    }
  }
  painter.restore();
  if (hasFocus()) {
    const double x = std::round(origin.x() + glyphX(cursor_.line, cursor_.column) * zoom_);
    const double top = origin.y() + static_cast<double>(cursor_.line) * height * zoom_;
    painter.fillRect(QRectF(x, top, 1, height * zoom_), palette().brush(QPalette::Text));
  }
}

bool PreviewEditor::drawsFromImage() const {
  if (zoom_ >= 1.0 || !glyphs_.painter) return false;
  const double cellWidth = std::max(1.0, static_cast<double>(widestAdvance_) / static_cast<double>(glyphs_.unitsPerPixel));
  const double shown = viewport()->width() / zoom_ * viewport()->height() / zoom_;
  if (shown / (cellWidth * lineHeightPx()) <= kMostGlyphsDrawnPerFrame) return false;
  const double ratio = devicePixelRatioF();
  const double width = std::ceil(static_cast<double>(widestLineUnits_) / static_cast<double>(glyphs_.unitsPerPixel) *
                                 zoom_ * ratio) + 1;
  const double height = std::ceil(static_cast<double>(lineCount()) * lineHeightPx() * zoom_ * ratio) + 1;
  return width * height <= static_cast<double>(kLargestZoomedImagePixels);
}

const QImage& PreviewEditor::zoomedImage(int firstLine, int lastLine) {
  const double ratio = devicePixelRatioF();
  const double perPixel = static_cast<double>(glyphs_.unitsPerPixel);
  if (!zoomedImage_) {
    const int width =
        static_cast<int>(std::ceil(static_cast<double>(widestLineUnits_) / perPixel * zoom_ * ratio)) + 1;
    const int height = static_cast<int>(std::ceil(lineCount() * lineHeightPx() * zoom_ * ratio)) + 1;
    zoomedImage_ = std::make_unique<QImage>(width, height, QImage::Format_ARGB32_Premultiplied);
    zoomedImage_->setDevicePixelRatio(ratio);
    zoomedImage_->fill(Qt::transparent);
    zoomedBandDrawn_.assign(static_cast<size_t>((lineCount() + kLinesPerBand - 1) / kLinesPerBand), false);
  }
  // Glyphs of one colour cover each other alike in any order, so bands can
  // be drawn as they are first shown.
  QPainter painter;
  std::vector<unsigned char> codes;
  std::vector<QPointF> pens;
  for (int band = std::max(0, firstLine) / kLinesPerBand; band <= lastLine / kLinesPerBand; ++band) {
    if (band >= static_cast<int>(zoomedBandDrawn_.size()) || zoomedBandDrawn_[static_cast<size_t>(band)]) continue;
    zoomedBandDrawn_[static_cast<size_t>(band)] = true;
    if (!painter.isActive()) {
      painter.begin(zoomedImage_.get());
      painter.scale(zoom_, zoom_);
      painter.setPen(palette().color(QPalette::Text));
    }
    for (int line = band * kLinesPerBand; line < std::min(lineCount(), (band + 1) * kLinesPerBand); ++line) {
      codes.clear();
      pens.clear();
      int64_t sum = 0;
      const double baseline = line * lineHeightPx() + glyphs_.ascent;
      for (const unsigned char code : lineBytes(line)) {
        codes.push_back(code);
        pens.emplace_back(static_cast<double>(sum) / perPixel, baseline);
        sum += glyphs_.advance[code];
      }
      glyphs_.painter->drawGlyphs(painter, codes, pens);
    }
  }
  return *zoomedImage_;
}

void PreviewEditor::dropZoomedImage() {
  zoomedImage_.reset();
  zoomedBandDrawn_.clear();
}

void PreviewEditor::wheelEvent(QWheelEvent* event) {
  if (!(event->modifiers() & Qt::ControlModifier)) return QAbstractScrollArea::wheelEvent(event);
  const int steps = event->angleDelta().y();
  if (steps > 0) zoomIn();
  if (steps < 0) zoomOut();
  event->accept();
}

}  // namespace textoril
