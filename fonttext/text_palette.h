// A result text's bytes as the characters they stand for: each byte its
// Windows-1252 code, or with a palette (the font's repertoire) its slot's
// character. The one way every writer and painter reads a byte.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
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
  // Each byte's UTF-8 form worked out once: a picture's text is megabytes.
  std::array<std::array<char, 4>, 256> forms{};
  std::array<uint8_t, 256> lengths{};
  for (size_t byte = 0; byte < 256; ++byte) {
    const char32_t c = characterOf(palette, static_cast<uint8_t>(byte));
    if (c == 0) continue;
    std::string form;
    appendUtf8(form, c);
    std::copy(form.begin(), form.end(), forms[byte].begin());
    lengths[byte] = static_cast<uint8_t>(form.size());
  }
  size_t size = 0;
  for (const char byte : bytes) size += lengths[static_cast<uint8_t>(byte)];
  std::string out(size, '\0');
  char* at = out.data();
  for (const char byte : bytes) {
    const auto code = static_cast<uint8_t>(byte);
    std::memcpy(at, forms[code].data(), lengths[code]);
    at += lengths[code];
  }
  return out;
}

}  // namespace textoril
