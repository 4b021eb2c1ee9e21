#include "fonttext/windows1252.h"

#include <array>

namespace textoril {

namespace {

// Codes 0x80..0x9F; the rest of the page equals Latin-1.
constexpr std::array<char16_t, 32> kHighControlRange = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

}  // namespace

char16_t windows1252ToUnicode(unsigned char code) {
  if (code >= 0x80 && code <= 0x9F) return kHighControlRange[code - 0x80];
  return code;
}

QString decodeWindows1252(std::string_view bytes) {
  QString text;
  text.resize(static_cast<qsizetype>(bytes.size()));
  QChar* out = text.data();
  for (unsigned char code : bytes) *out++ = QChar(windows1252ToUnicode(code));
  return text;
}

}  // namespace textoril
