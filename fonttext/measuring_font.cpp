#include "fonttext/measuring_font.h"

#include <QFontInfo>
#include <QGuiApplication>
#include <QScreen>

#include <cmath>

namespace textoril {

namespace {
// Beyond this the font engines refuse to rasterise; it is no font a chooser offers.
constexpr int kLargestEmHeight = 16384;
}  // namespace

int emHeightPixels(int pointSize, double dpiY) {
  return static_cast<int>(std::lround(static_cast<double>(pointSize) * dpiY / 72.0));
}

double screenDpiY() {
  if (const QScreen* screen = QGuiApplication::primaryScreen()) return screen->logicalDotsPerInchY();
  return 96.0;
}

bool loadMeasuringFont(std::optional<QFont>& slot, const QString& faceName, int pointSize,
                       FontStyle style, double dpiY) {
  slot.reset();
  const int emHeight = emHeightPixels(pointSize, dpiY);
  if (faceName.isEmpty() || emHeight < 1 || emHeight > kLargestEmHeight) return false;

  QFont font(faceName);
  font.setPixelSize(emHeight);
  font.setWeight(style.bold ? QFont::Bold : QFont::Normal);
  font.setItalic(style.italic);
  font.setUnderline(style.underline);
  font.setStrikeOut(style.strikeOut);
  font.setKerning(false);
  font.setHintingPreference(QFont::PreferFullHinting);
  if (QFontInfo(font).family().isEmpty()) return false;
  slot = font;
  return true;
}

bool loadMeasuringFont(std::optional<QFont>& slot, const QString& faceName, int pointSize,
                       FontStyle style) {
  return loadMeasuringFont(slot, faceName, pointSize, style, screenDpiY());
}

}  // namespace textoril
