// The program's 8-bit text is Windows-1252. The one table of what each code
// stands for in Unicode, and the conversions every part of the program uses;
// no toolkit here (the window's QString forms are built on these).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace textoril {

// Codes 0x80..0x9F; the rest of the page equals Latin-1. The five codes the
// code page leaves undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D) stand for the C1
// control of the same number, so every byte has a character and decoding is
// reversible.
inline constexpr std::array<char32_t, 32> kWindows1252HighControlRange = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

// The Unicode character of one code.
constexpr char32_t windows1252CodePoint(uint8_t code) {
  return code >= 0x80 && code <= 0x9F ? kWindows1252HighControlRange[code - 0x80] : char32_t{code};
}

// The code of a Unicode character; "?" for one the code page lacks.
constexpr uint8_t windows1252CodeOf(char32_t character) {
  if (character < 0x80 || (character >= 0xA0 && character <= 0xFF)) return static_cast<uint8_t>(character);
  for (uint8_t code = 0x80; code <= 0x9F; ++code) {
    if (windows1252CodePoint(code) == character) return code;
  }
  return '?';
}

// The UTF-8 form of Windows-1252 bytes; the five undefined codes become the
// C1 controls of the same number.
inline std::string windows1252ToUtf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 8);
  for (const char byte : bytes) {
    const char32_t c = windows1252CodePoint(static_cast<uint8_t>(byte));
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {  // the table reaches no further than U+FFFF
      out.push_back(static_cast<char>(0xE0 | (c >> 12)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

}  // namespace textoril
