// Draws the program's own icon (a picture and the page of characters made
// from it, in the flat outlined style of the button icons) from one list of
// shapes, twice: as PNGs at the desktop's usual icon sizes and as a scalable
// SVG. Run by hand after changing the drawing; the files it writes into the
// folder given as the only argument are committed:
//   textoril-SIZE.png for each size, and textoril.svg.
#include <QColor>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <QTextStream>

#include <cstdio>
#include <vector>

namespace {

// The drawing's own coordinates: a square of this many units.
constexpr double kCanvas = 32.0;
constexpr int kSizes[] = {16, 22, 24, 32, 48, 64, 128, 256};

struct Shape {
  QPainterPath path;
  QColor fill;               // top colour when `fillEnd` is valid
  QColor fillEnd;            // bottom colour of a vertical gradient
  QColor stroke;             // invalid: no outline
  double strokeWidth = 1.0;
};

std::vector<Shape> drawing() {
  std::vector<Shape> shapes;
  auto add = [&shapes](QPainterPath path, QColor fill, QColor stroke, double width, QColor fillEnd = {}) {
    shapes.push_back(Shape{std::move(path), fill, fillEnd, stroke, width});
  };

  // The picture at the back: sky, sun and a green hill.
  QPainterPath card;
  card.addRoundedRect(QRectF(2.5, 3.5, 19.0, 18.0), 1.5, 1.5);
  add(card, QColor(130, 190, 255), QColor(10, 40, 120), 1.0, QColor(40, 100, 210));
  QPainterPath sun;
  sun.addEllipse(QPointF(16.0, 8.5), 2.6, 2.6);
  add(sun, QColor(255, 215, 40), QColor(190, 120, 0), 0.6);
  QPainterPath hill;
  hill.addPolygon(QPolygonF({{3.0, 21.0}, {3.0, 15.5}, {7.5, 11.5}, {12.5, 16.5}, {15.5, 14.5},
                             {21.0, 18.0}, {21.0, 21.0}, {3.0, 21.0}}));
  add(hill, QColor(60, 190, 60), QColor(0, 90, 0), 0.8);

  // The page in front, its rows of characters darker where the picture is.
  QPainterPath page;
  page.addRect(QRectF(11.5, 9.5, 18.0, 20.0));
  add(page, Qt::white, QColor(70, 70, 70), 1.0);
  const int rows[5][7] = {
      {0, 0, 0, 0, 1, 3, 1}, {0, 0, 0, 0, 0, 1, 0}, {1, 0, 0, 0, 0, 0, 0},
      {2, 2, 1, 0, 1, 2, 1}, {3, 3, 3, 2, 3, 3, 3},
  };
  const QColor ink[] = {QColor(), QColor(170, 170, 190), QColor(100, 100, 120), QColor(25, 25, 40)};
  for (int row = 0; row < 5; ++row) {
    for (int column = 0; column < 7; ++column) {
      const int level = rows[row][column];
      if (level == 0) continue;
      QPainterPath mark;
      mark.addRect(QRectF(13.0 + column * 2.3, 11.5 + row * 3.6, 1.7, 2.4));
      add(mark, ink[level], QColor(), 0.0);
    }
  }
  return shapes;
}

QBrush brushOf(const Shape& shape) {
  if (!shape.fillEnd.isValid()) return shape.fill;
  const QRectF box = shape.path.boundingRect();
  QLinearGradient gradient(box.topLeft(), box.bottomLeft());
  gradient.setColorAt(0.0, shape.fill);
  gradient.setColorAt(1.0, shape.fillEnd);
  return gradient;
}

QImage render(const std::vector<Shape>& shapes, int size) {
  QImage image(size, size, QImage::Format_ARGB32);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.scale(size / kCanvas, size / kCanvas);
  for (const Shape& shape : shapes) {
    painter.setBrush(brushOf(shape));
    if (shape.stroke.isValid()) {
      painter.setPen(QPen(shape.stroke, shape.strokeWidth, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
    } else {
      painter.setPen(Qt::NoPen);
    }
    painter.drawPath(shape.path);
  }
  return image;
}

QString number(double value) { return QString::number(value, 'g', 6); }

// The path as SVG path data; a subpath that returns to its start is closed.
QString svgPathData(const QPainterPath& path) {
  QString data;
  QPointF start;
  QPointF last;
  auto closeIfReturned = [&] {
    if (!data.isEmpty() && last == start) data += QStringLiteral(" Z");
  };
  for (int i = 0; i < path.elementCount(); ++i) {
    const QPainterPath::Element element = path.elementAt(i);
    switch (element.type) {
      case QPainterPath::MoveToElement:
        closeIfReturned();
        start = last = element;
        data += QStringLiteral("%1M %2 %3").arg(data.isEmpty() ? "" : " ", number(element.x), number(element.y));
        break;
      case QPainterPath::LineToElement:
        last = element;
        data += QStringLiteral(" L %1 %2").arg(number(element.x), number(element.y));
        break;
      case QPainterPath::CurveToElement: {
        const QPainterPath::Element second = path.elementAt(i + 1);
        const QPainterPath::Element end = path.elementAt(i + 2);
        data += QStringLiteral(" C %1 %2 %3 %4 %5 %6")
                    .arg(number(element.x), number(element.y), number(second.x), number(second.y),
                         number(end.x), number(end.y));
        last = end;
        i += 2;
        break;
      }
      case QPainterPath::CurveToDataElement:
        break;
    }
  }
  closeIfReturned();
  return data;
}

QString svg(const std::vector<Shape>& shapes) {
  QString text;
  QTextStream out(&text);
  out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"256\" height=\"256\" viewBox=\"0 0 " << kCanvas << ' '
      << kCanvas << "\">\n";
  int gradients = 0;
  for (const Shape& shape : shapes) {
    QString fill = shape.fill.name();
    if (shape.fillEnd.isValid()) {
      const QRectF box = shape.path.boundingRect();
      const QString id = QStringLiteral("g%1").arg(gradients++);
      out << "  <linearGradient id=\"" << id << "\" gradientUnits=\"userSpaceOnUse\" x1=\"" << number(box.left())
          << "\" y1=\"" << number(box.top()) << "\" x2=\"" << number(box.left()) << "\" y2=\""
          << number(box.bottom()) << "\">\n"
          << "    <stop offset=\"0\" stop-color=\"" << shape.fill.name() << "\"/>\n"
          << "    <stop offset=\"1\" stop-color=\"" << shape.fillEnd.name() << "\"/>\n"
          << "  </linearGradient>\n";
      fill = QStringLiteral("url(#%1)").arg(id);
    }
    out << "  <path d=\"" << svgPathData(shape.path) << "\" fill=\"" << fill << "\"";
    if (shape.stroke.isValid()) {
      out << " stroke=\"" << shape.stroke.name() << "\" stroke-width=\"" << number(shape.strokeWidth) << "\"";
    }
    out << "/>\n";
  }
  out << "</svg>\n";
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_program_icon OUTPUT_FOLDER\n");
    return 2;
  }
  const QDir folder(QString::fromLocal8Bit(argv[1]));
  const std::vector<Shape> shapes = drawing();
  for (const int size : kSizes) {
    const QString name = QStringLiteral("textoril-%1.png").arg(size);
    if (!render(shapes, size).save(folder.filePath(name), "PNG")) {
      std::fprintf(stderr, "make_program_icon: cannot write %s\n", qPrintable(name));
      return 1;
    }
  }
  QFile file(folder.filePath(QStringLiteral("textoril.svg")));
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(svg(shapes).toUtf8()) < 0) {
    std::fprintf(stderr, "make_program_icon: cannot write textoril.svg\n");
    return 1;
  }
  return 0;
}
