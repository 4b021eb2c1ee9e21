/*
 * Turns Windows-1252 bytes into a QString with exactly one UTF-16 unit per byte, so positions in
 * the bytes and the string agree.
 */
#include "fonttext/windows1252.h"

#include "fonttext/windows1252_code_points.h"

namespace textoril {

char16_t windows1252ToUnicode(unsigned char code) {
  return static_cast<char16_t>(windows1252CodePoint(code));
}

QString decodeWindows1252(std::string_view bytes) {
  QString text;
  text.resize(static_cast<qsizetype>(bytes.size()));
  QChar* out = text.data();
  for (unsigned char code : bytes) *out++ = QChar(windows1252ToUnicode(code));
  return text;
}

}  // namespace textoril
