// The window's text is Windows-1252 bytes; Qt speaks UTF-16. Both ways
// through the one table in fonttext/windows1252.h.
#pragma once

#include <QString>

#include <string>
#include <string_view>

#include "engine/char_palette.h"

namespace textoril {

// Every byte to its character; reversible.
QString decodeWindows1252(std::string_view bytes);

// Every byte to the character it stands for in `palette` (the font's
// repertoire); null: decodeWindows1252.
QString decodeText(std::string_view bytes, const CharPalette* palette);

// Every character to its code; "?" for one the code page lacks.
std::string encodeWindows1252(const QString& text);

}  // namespace textoril
