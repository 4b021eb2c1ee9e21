// The result text on the clipboard.
#pragma once

#include <string>

class QClipboard;
class QMimeData;

namespace textoril {

inline constexpr const char* kWindows1252TextMime = "text/plain;charset=windows-1252";

// Clipboard content for 8-bit text: the characters decoded from Windows-1252
// as Unicode text (the no-break space stays U+00A0, "\r\n" stays), and the
// bytes themselves under text/plain;charset=windows-1252. The caller owns it.
QMimeData* makeClipboardData(const std::string& windows1252Text);

// Replaces whatever the clipboard holds; an empty text leaves an empty text.
void putTextOnClipboard(QClipboard& clipboard, const std::string& windows1252Text);

}  // namespace textoril
