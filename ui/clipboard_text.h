// The result text on the clipboard.
#pragma once

#include <optional>
#include <string>

#include "fonttext/html_fragment.h"
#include "fonttext/measuring_face.h"

class QClipboard;
class QFont;
class QMimeData;

namespace textoril {

inline constexpr const char* kWindows1252TextMime = "text/plain;charset=windows-1252";

// How a rich editor must set the text to lay it out as the preview does: the
// font's requested family, then the one `face` resolved it to, its pixel size,
// weight and slant, and the preview's line pitch.
HtmlTextStyle htmlStyleOf(const QFont& font, const std::optional<MeasuringFace>& face, int lineHeight);

// Clipboard content for 8-bit text: the characters decoded from Windows-1252
// as Unicode text (the no-break space stays U+00A0, "\r\n" stays), the bytes
// themselves under text/plain;charset=windows-1252, and the text as a styled
// <pre> under text/html (an empty text: empty in all three). The caller owns it.
// With a palette (the font's repertoire) the text is its characters' UTF-8
// and the 8-bit flavour is left out.
QMimeData* makeClipboardData(const std::string& windows1252Text, const HtmlTextStyle& style,
                             const CharPalette* palette = nullptr);

// Replaces whatever the clipboard holds; an empty text leaves an empty text.
void putTextOnClipboard(QClipboard& clipboard, const std::string& windows1252Text, const HtmlTextStyle& style,
                        const CharPalette* palette = nullptr);

}  // namespace textoril
