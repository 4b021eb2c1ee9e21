// A result text's bytes as the characters they stand for: each byte its
// Windows-1252 code, or with a palette (the font's repertoire) its slot's
// character. The one way every writer and painter reads a byte.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/char_palette.h"
#include "fonttext/windows1252.h"

namespace textoril {

inline char32_t characterOf(const CharPalette* palette, uint8_t byte) {
  if (palette == nullptr || byte == '\r' || byte == '\n') return windows1252CodePoint(byte);
  return palette->codePoints[byte];
}

inline void appendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

// The text as UTF-8, its line ends as they are. A slot without a character
// (never written by a conversion) is left out.
inline std::string textAsUtf8(std::string_view bytes, const CharPalette* palette) {
  if (palette == nullptr) return windows1252ToUtf8(bytes);
  std::string out;
  out.reserve(bytes.size() * 3);
  for (const char byte : bytes) {
    const char32_t c = characterOf(palette, static_cast<uint8_t>(byte));
    if (c != 0) appendUtf8(out, c);
  }
  return out;
}

}  // namespace textoril
