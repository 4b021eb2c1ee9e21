// Draws the seven button icons as 32-bit PNGs with alpha into the folder given
// as the only argument, each twice: NAME.png at its size and NAME@2x.png from
// the same drawing at twice the size, for screens with a scale factor of 2.
// Run by hand after changing a drawing; the PNGs it writes are committed and
// compiled into the program.
#include <QColor>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>

#include <cmath>
#include <cstdio>
#include <functional>

namespace {

// Every drawing is made in the coordinates of its 1x size; `scale` enlarges
// the canvas and the painter alike, so a 2x icon is drawn, not blown up.
int scale = 1;

// Width and height are in 1x units, so 16 by 16 gives a 32 by 32 image when `scale` is 2. The fill
// is needed because a new QImage holds uninitialised pixels, which would show around the drawing.
QImage blank(int width, int height) {
  QImage image(width * scale, height * scale, QImage::Format_ARGB32);
  image.fill(Qt::transparent);
  return image;
}

// The painter is scaled before `draw` runs, so the drawings keep their 1x coordinates: 15.5 lands
// on 31 at scale 2. The painter ends with this call, before the image is returned or saved.
void paint(QImage& image, const std::function<void(QPainter&)>& draw) {
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.scale(scale, scale);
  draw(painter);
}

QImage openFolder() {
  QImage image = blank(16, 16);
  paint(image, [](QPainter& p) {
    const QColor outline(128, 96, 0);
    // With a pen 1 unit wide, edges at half coordinates fill whole pixels at 1x: a line at x = 0.5
    // covers 0 to 1.
    p.setPen(QPen(outline, 1));
    p.setBrush(QColor(230, 180, 40));  // back wall with its tab
    p.drawPolygon(QPolygonF({{0.5, 3.5}, {5.5, 3.5}, {6.5, 5.0}, {12.5, 5.0}, {12.5, 13.5}, {0.5, 13.5}}));
    p.setBrush(QColor(255, 225, 90));  // front flap, opened forward
    // Drawn after the wall so that it covers the wall's lower part; both share the bottom edge
    // from 0.5 to 12.5.
    p.drawPolygon(QPolygonF({{3.0, 7.5}, {15.5, 7.5}, {12.5, 13.5}, {0.5, 13.5}}));
  });
  return image;
}

QImage greenArrow() {
  QImage image = blank(16, 16);
  paint(image, [](QPainter& p) {
    QPainterPath shaft;
    shaft.moveTo(3.0, 15.0);
    shaft.lineTo(3.0, 10.0);
    shaft.cubicTo(3.0, 6.5, 5.0, 5.5, 9.0, 5.5);
    p.setBrush(Qt::NoBrush);
    // The same curve is stroked twice. The green stroke of 2.4 over the dark one of 4.2 leaves a
    // rim of (4.2 - 2.4) / 2 = 0.9 units on each side.
    p.setPen(QPen(QColor(0, 90, 0), 4.2, Qt::SolidLine, Qt::FlatCap, Qt::RoundJoin));
    p.drawPath(shaft);
    p.setPen(QPen(QColor(40, 180, 40), 2.4, Qt::SolidLine, Qt::FlatCap, Qt::RoundJoin));
    p.drawPath(shaft);
    p.setPen(QPen(QColor(0, 90, 0), 1));
    p.setBrush(QColor(40, 180, 40));
    // The head comes last to hide the shaft's flat end: the shaft stops at x = 9.0, the head
    // begins at 8.5.
    p.drawPolygon(QPolygonF({{8.5, 0.8}, {15.2, 5.5}, {8.5, 10.2}}));
  });
  return image;
}

QPainterPath capitalA(double dx, double dy) {
  QPainterPath path;
  // The second polygon lies inside the first, so the odd-even rule leaves it as a hole. The
  // crossbar is what remains between the hole's base at 8.6 and the notch between the legs at
  // 11.0.
  path.setFillRule(Qt::OddEvenFill);
  path.addPolygon(QPolygonF({{6.0 + dx, 1.0 + dy}, {9.0 + dx, 1.0 + dy}, {14.0 + dx, 14.0 + dy},
                             {11.2 + dx, 14.0 + dy}, {10.1 + dx, 11.0 + dy}, {4.9 + dx, 11.0 + dy},
                             {3.8 + dx, 14.0 + dy}, {1.0 + dx, 14.0 + dy}, {6.0 + dx, 1.0 + dy}}));
  path.addPolygon(QPolygonF({{5.7 + dx, 8.6 + dy}, {9.3 + dx, 8.6 + dy}, {7.5 + dx, 3.8 + dy}, {5.7 + dx, 8.6 + dy}}));
  return path;
}

QImage letterA() {
  QImage image = blank(16, 16);
  paint(image, [](QPainter& p) {
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(150, 150, 150));
    // The grey shadow has to be drawn before the black letter. Its offset of 1.2 takes the lowest
    // edge to 15.2, still inside the 16 units.
    p.drawPath(capitalA(1.2, 1.2));
    p.setBrush(Qt::black);
    p.drawPath(capitalA(0.0, 0.0));
  });
  return image;
}

QImage twoPages() {
  QImage image = blank(16, 16);
  paint(image, [](QPainter& p) {
    // Turns off what paint switched on, so that these straight edges on whole coordinates stay
    // sharp.
    p.setRenderHint(QPainter::Antialiasing, false);
    const QPen edge(QColor(70, 70, 70));
    const QPen line(QColor(150, 150, 170));
    // The order matters: the second page's white fill hides the corner of the first that it
    // overlaps.
    for (QPoint origin : {QPoint(1, 0), QPoint(6, 5)}) {
      p.setPen(edge);
      p.setBrush(Qt::white);
      p.drawRect(origin.x(), origin.y(), 8, 10);
      p.setPen(line);
      // Three lines of text at 3, 5 and 7 units below the page's top, each set in 2 units from
      // both sides.
      for (int y = 3; y <= 7; y += 2) p.drawLine(origin.x() + 2, origin.y() + y, origin.x() + 6, origin.y() + y);
    }
  });
  return image;
}

QImage star() {
  QImage image = blank(18, 16);
  paint(image, [](QPainter& p) {
    QPolygonF points;
    const QPointF centre(9.0, 8.0);
    for (int i = 0; i < 16; ++i) {
      // Sixteen points, 22.5 degrees apart, alternate between the outer and the inner radius and
      // give eight spikes. Subtracting a quarter turn puts the first spike at the top, because y
      // grows downwards: point 0 is (9.0, 8.0 - 7.8) = (9.0, 0.2).
      const double angle = M_PI / 8.0 * i - M_PI / 2.0;
      const double radius = (i % 2 == 0) ? 7.8 : 3.6;
      points << centre + QPointF(std::cos(angle) * radius, std::sin(angle) * radius);
    }
    p.setPen(QPen(QColor(20, 20, 40), 0.8));
    p.setBrush(QColor(45, 45, 80));
    p.drawPolygon(points);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(230, 0, 200));
    p.drawEllipse(centre, 2.6, 2.6);
  });
  return image;
}

QImage levelMeter() {
  QImage image = blank(16, 16);
  paint(image, [](QPainter& p) {
    p.setRenderHint(QPainter::Antialiasing, false);
    const QColor colours[] = {QColor(250, 220, 0), QColor(250, 220, 0), QColor(255, 140, 0), QColor(230, 30, 20)};
    for (int bar = 0; bar < 4; ++bar) {
      // Heights come out as 4, 7, 10 and 14, the last bar getting one extra unit. The rectangle
      // starts at 15 - height, so all bars stand on the same base line.
      const int height = 4 + bar * 3 + (bar == 3 ? 1 : 0);
      p.setPen(colours[bar].darker(150));
      p.setBrush(colours[bar]);
      p.drawRect(1 + bar * 4, 15 - height, 2, height);
    }
  });
  return image;
}

QImage questionMark() {
  QImage image = blank(16, 16);
  paint(image, [](QPainter& p) {
    // The gradient's centre lies up and to the left of the disc's centre at (8, 8), which makes
    // the disc look lit from there.
    QRadialGradient face(QPointF(6.0, 5.0), 9.0);
    face.setColorAt(0.0, QColor(110, 170, 255));
    face.setColorAt(1.0, QColor(20, 70, 190));
    p.setPen(QPen(QColor(10, 40, 120), 1));
    p.setBrush(face);
    p.drawEllipse(QRectF(0.5, 0.5, 15.0, 15.0));
    QPainterPath hook;
    hook.moveTo(5.3, 6.0);
    hook.cubicTo(5.3, 3.0, 10.7, 3.0, 10.7, 6.0);
    hook.cubicTo(10.7, 8.0, 8.0, 8.0, 8.0, 10.0);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(Qt::white, 1.9, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPath(hook);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    // The hook ends at y = 10.0 and its round cap reaches 10.95; the dot's top is at 11.45, which
    // keeps a gap of half a unit.
    p.drawEllipse(QPointF(8.0, 12.6), 1.15, 1.15);
  });
  return image;
}

}  // namespace

// Returns 2 for a wrong call and 1 at the first file that can't be written; files saved before
// that stay. The output folder must already exist, as saving doesn't create it.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_icons OUTPUT_FOLDER\n");
    return 2;
  }
  const QDir folder(QString::fromLocal8Bit(argv[1]));
  for (const int factor : {1, 2}) {
    // Must be set before the array below is built, because the drawing functions read it through
    // blank and paint.
    scale = factor;
    const std::pair<const char*, QImage> icons[] = {
        {"open_folder", openFolder()}, {"arrow", greenArrow()},       {"letter_a", letterA()},
        {"pages", twoPages()},         {"star", star()},              {"level_meter", levelMeter()},
        {"question_mark", questionMark()},
    };
    // The second pass gives "@2x.png", the ending buttonIcon inserts when it looks for the larger
    // drawing.
    const QString suffix = factor == 1 ? QStringLiteral(".png") : QStringLiteral("@%1x.png").arg(factor);
    for (const auto& [name, image] : icons) {
      const QString file = QString::fromLatin1(name) + suffix;
      if (!image.save(folder.filePath(file), "PNG")) {
        std::fprintf(stderr, "make_icons: cannot write %s\n", qPrintable(file));
        return 1;
      }
    }
  }
  return 0;
}
