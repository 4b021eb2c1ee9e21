// The font the glyph widths are measured in and the preview is shown in.
// QtGui only: the batch tool links this with the offscreen platform and must
// arrive at the same font, hence the same widths, as the window.
#pragma once

#include <QFont>
#include <QString>

#include <optional>

#include "fonttext/measuring_face.h"

namespace textoril {

struct FontChoice {
  QString faceName;
  int pointSize = 0;  // whole points
};

struct FontStyle {
  bool bold = false;
  bool italic = false;
  bool underline = false;
  bool strikeOut = false;
};

// The screen's vertical logical resolution (kStandardLogicalDpi when there is no screen).
double screenDpiY();

// Releases `slot`, then makes the font: em height from the point size, weight
// 700 or 400, the style's flags, kerning off and full hinting so every glyph
// keeps its own integer advance when laid out. Returns false, leaving `slot`
// empty, for an empty face name, an em height below 1 pixel or when no font at
// all answers the request. A missing face is substituted as the font system
// does for any request ("Arial" resolves to Liberation Sans).
bool loadMeasuringFont(std::optional<QFont>& slot, const QString& faceName, int pointSize,
                       FontStyle style, double dpiY);
bool loadMeasuringFont(std::optional<QFont>& slot, const QString& faceName, int pointSize,
                       FontStyle style);

}  // namespace textoril
