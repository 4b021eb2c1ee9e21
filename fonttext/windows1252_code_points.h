// The Unicode character each Windows-1252 code stands for, without any
// toolkit: the font code looks glyphs up by these.
#pragma once

#include <array>
#include <cstdint>

namespace textoril {

// Codes 0x80..0x9F; the rest of the page equals Latin-1. The five codes the
// code page leaves undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D) stand for the C1
// control of the same number, so every byte has a character.
inline constexpr std::array<char32_t, 32> kWindows1252HighControlRange = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

constexpr char32_t windows1252CodePoint(uint8_t code) {
  return code >= 0x80 && code <= 0x9F ? kWindows1252HighControlRange[code - 0x80] : char32_t{code};
}

}  // namespace textoril
