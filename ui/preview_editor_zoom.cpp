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
#include <cstring>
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
// Below this line pitch in device pixels, glyphs a pixel or two high would
// each sit on whole rows and lines of fractional pitch leave rows without ink
// (bright seams): the text is drawn at full size there and reduced by area
// average instead.
constexpr double kSmallestDrawnLinePitch = 4.0;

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
  const double ratio = devicePixelRatioF();
  const double width = std::ceil(static_cast<double>(widestLineUnits_) / static_cast<double>(glyphs_.unitsPerPixel) *
                                 zoom_ * ratio) + 1;
  const double height = std::ceil(static_cast<double>(lineCount()) * lineHeightPx() * zoom_ * ratio) + 1;
  if (width * height > static_cast<double>(kLargestZoomedImagePixels)) return false;
  if (lineHeightPx() * zoom_ * ratio < kSmallestDrawnLinePitch) return true;
  const double cellWidth = std::max(1.0, static_cast<double>(widestAdvance_) / static_cast<double>(glyphs_.unitsPerPixel));
  const double shown = viewport()->width() / zoom_ * viewport()->height() / zoom_;
  return shown / (cellWidth * lineHeightPx()) > kMostGlyphsDrawnPerFrame;
}

void PreviewEditor::drawLines(QPainter& painter, int firstLine, int endLine) const {
  const double perPixel = static_cast<double>(glyphs_.unitsPerPixel);
  std::vector<unsigned char> codes;
  std::vector<QPointF> pens;
  for (int line = std::max(0, firstLine); line < std::min(lineCount(), endLine); ++line) {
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
  const bool reduced = lineHeightPx() * zoom_ * ratio < kSmallestDrawnLinePitch;
  // Glyphs of one colour cover each other alike in any order, so bands can
  // be drawn as they are first shown.
  QPainter painter;
  for (int band = std::max(0, firstLine) / kLinesPerBand; band <= lastLine / kLinesPerBand; ++band) {
    if (band >= static_cast<int>(zoomedBandDrawn_.size()) || zoomedBandDrawn_[static_cast<size_t>(band)]) continue;
    zoomedBandDrawn_[static_cast<size_t>(band)] = true;
    if (reduced) {
      reduceBand(band);
      continue;
    }
    if (!painter.isActive()) {
      painter.begin(zoomedImage_.get());
      painter.scale(zoom_, zoom_);
      painter.setPen(palette().color(QPalette::Text));
    }
    drawLines(painter, band * kLinesPerBand, (band + 1) * kLinesPerBand);
  }
  return *zoomedImage_;
}

namespace {

// Row `target` of the result is the mean of `source`'s rows over the window
// [centre - window/2, centre + window/2) with centre = (target + 0.5) * step
// - offset, partly covered rows counted by the part covered (premultiplied
// colours, so coverage and colour average alike).
QImage averageRows(const QImage& source, int rows, double step, double offset, double window) {
  QImage result(source.width(), rows, QImage::Format_ARGB32_Premultiplied);
  if (result.isNull()) return result;
  std::vector<double> sums(static_cast<size_t>(source.width()) * 4);
  for (int target = 0; target < rows; ++target) {
    const double centre = (target + 0.5) * step - offset;
    const double from = std::max(0.0, centre - window / 2);
    const double to = std::min(static_cast<double>(source.height()), centre + window / 2);
    std::fill(sums.begin(), sums.end(), 0.0);
    double covered = 0;
    for (int y = static_cast<int>(std::floor(from)); y < static_cast<int>(std::ceil(to)); ++y) {
      const double weight = std::min(to, y + 1.0) - std::max(from, static_cast<double>(y));
      if (weight <= 0) continue;
      covered += weight;
      const auto* pixels = reinterpret_cast<const QRgb*>(source.constScanLine(y));
      for (int x = 0; x < source.width(); ++x) {
        double* sum = &sums[static_cast<size_t>(x) * 4];
        sum[0] += weight * qAlpha(pixels[x]);
        sum[1] += weight * qRed(pixels[x]);
        sum[2] += weight * qGreen(pixels[x]);
        sum[3] += weight * qBlue(pixels[x]);
      }
    }
    auto* out = reinterpret_cast<QRgb*>(result.scanLine(target));
    const double share = covered > 0 ? 1.0 / covered : 0.0;
    const auto level = [share](double sum) { return std::clamp(static_cast<int>(std::lround(sum * share)), 0, 255); };
    for (int x = 0; x < source.width(); ++x) {
      const double* sum = &sums[static_cast<size_t>(x) * 4];
      out[x] = qRgba(level(sum[1]), level(sum[2]), level(sum[3]), level(sum[0]));
    }
  }
  return result;
}

}  // namespace

void PreviewEditor::reduceBand(int band) {
  // The band's own rows of the zoomed image, whole device rows that the
  // bands share out without gap or overlap. Each row is the mean of the
  // full-size rows it stands for, and where lines are too close to tell
  // apart (under two rows a line), of at least one whole line's pitch, so
  // the lines' gaps do not beat against the rows as stripes. Every line that
  // reaches into those full-size rows is drawn (glyphs may reach into the
  // lines next to theirs), cut to them.
  const double ratio = devicePixelRatioF();
  const double pitch = lineHeightPx() * ratio;  // device rows per line at full size
  const double step = 1.0 / zoom_;              // full-size rows per zoomed row
  const double window = pitch * zoom_ < 2.0 ? std::max(step, pitch) : step;
  const auto row = [&](int b) {
    return std::min(zoomedImage_->height(), static_cast<int>(std::lround(b * kLinesPerBand * pitch * zoom_)));
  };
  const int top = row(band);
  const int bottom = band + 1 >= static_cast<int>(zoomedBandDrawn_.size()) ? zoomedImage_->height() : row(band + 1);
  if (bottom <= top) return;
  const int sourceTop = std::max(0, static_cast<int>(std::floor(top * step - window)));
  const int sourceBottom = std::max(sourceTop + 1, static_cast<int>(std::ceil(bottom * step + window)));
  const int sourceWidth = std::max(
      1, static_cast<int>(std::ceil(static_cast<double>(widestLineUnits_) / static_cast<double>(glyphs_.unitsPerPixel) *
                                    ratio)));
  QImage source(sourceWidth, sourceBottom - sourceTop, QImage::Format_ARGB32_Premultiplied);
  if (source.isNull()) return;
  source.setDevicePixelRatio(ratio);
  source.fill(Qt::transparent);
  {
    QPainter painter(&source);
    painter.translate(0, -sourceTop / ratio);
    painter.setPen(palette().color(QPalette::Text));
    drawLines(painter, static_cast<int>(std::floor(sourceTop / pitch)) - 1,
              static_cast<int>(std::ceil(sourceBottom / pitch)) + 2);
  }
  // Across: Qt's area average to the zoomed width; down: the rows' means.
  source.setDevicePixelRatio(1.0);
  const QImage columns = source.scaled(zoomedImage_->width(), source.height(), Qt::IgnoreAspectRatio,
                                       Qt::SmoothTransformation)
                             .convertToFormat(QImage::Format_ARGB32_Premultiplied);
  const QImage rows = averageRows(columns, bottom - top, step, sourceTop - top * step, window);
  for (int y = 0; y < rows.height(); ++y) {
    std::memcpy(zoomedImage_->scanLine(top + y), rows.constScanLine(y),
                static_cast<size_t>(std::min(rows.bytesPerLine(), zoomedImage_->bytesPerLine())));
  }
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
