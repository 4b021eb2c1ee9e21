/*
 * Builds the QFont for a face name, point size and style at a given vertical resolution, or at the
 * primary screen's when the caller passes none.
 */
#include "fonttext/measuring_font.h"

#include <QFontInfo>
#include <QGuiApplication>
#include <QScreen>

namespace textoril {

double screenDpiY() {
  if (const QScreen* screen = QGuiApplication::primaryScreen()) return screen->logicalDotsPerInchY();
  return kStandardLogicalDpi;
}

bool loadMeasuringFont(std::optional<QFont>& slot, const QString& faceName, int pointSize,
                       FontStyle style, double dpiY) {
  // Emptied first, so a failing return below cannot leave the earlier font in place.
  slot.reset();
  const int emHeight = emHeightPixels(pointSize, dpiY);
  if (faceName.isEmpty() || emHeight < 1 || emHeight > kLargestPixelSize) return false;

  QFont font(faceName);
  // Set in pixels, so Qt does not convert points with a resolution of its own and dpiY alone
  // decides the size.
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
