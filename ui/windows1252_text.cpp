/*
 * Converts between bytes and QString one unit at a time, except with a palette, where the text
 * passes through UTF-8.
 */
#include "ui/windows1252_text.h"

#include "fonttext/text_palette.h"
#include "fonttext/windows1252.h"

namespace textoril {

QString decodeWindows1252(std::string_view bytes) {
  QString text;
  text.resize(static_cast<qsizetype>(bytes.size()));
  QChar* out = text.data();
  // The cast to uint8_t matters where char is signed: 0xE4 would otherwise arrive as -28.
  for (const char byte : bytes) *out++ = QChar(static_cast<char16_t>(windows1252CodePoint(static_cast<uint8_t>(byte))));
  return text;
}

QString decodeText(std::string_view bytes, const CharPalette* palette) {
  if (palette == nullptr) return decodeWindows1252(bytes);
  const std::string utf8 = textAsUtf8(bytes, palette);
  return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

std::string encodeWindows1252(const QString& text) {
  std::string bytes;
  bytes.reserve(static_cast<size_t>(text.size()));
  // Goes by UTF-16 unit, so a character stored as a surrogate pair yields two bytes.
  for (const QChar character : text) bytes.push_back(static_cast<char>(windows1252CodeOf(character.unicode())));
  return bytes;
}

}  // namespace textoril
