// What each byte of a result text stands for. The renderer and the shape
// layout write bytes (slots); the Windows-1252 charsets need no palette (the
// slot is the code), the font's repertoire puts its chosen characters into the
// free slots, so the hot loops stay byte loops either way.
#pragma once

#include <array>
#include <cstdint>

namespace textoril {

struct CharPalette {
  // Slot -> Unicode; 0 for a slot that holds no character.
  std::array<char32_t, 256> codePoints{};

  bool operator==(const CharPalette&) const = default;
};

// Slots a palette never fills: 0 (no character) and the line ends "\r\n".
constexpr bool paletteSlotReserved(int32_t slot) { return slot == 0 || slot == '\r' || slot == '\n'; }

}  // namespace textoril
