// A width table in fractional pixels, shared by the renderer's tests and its
// benchmark: Liberation Sans at 13 px as a 16.16 font engine gives the
// unhinted advances ("n" 7.230 px, "M" 10.829 px, the space 3.612 px), with no
// common divisor worth a step table. The widest of all codes is "@"; every
// ramp character is narrower or as wide.
#pragma once

#include <algorithm>
#include <cstdint>
#include <utility>

#include "engine/engine.h"

namespace textoril {

inline GlyphWidthTable subPixelWidths() {
  GlyphWidthTable table;
  for (int code = 1; code < 256; ++code) table.advanceWidth[static_cast<size_t>(code)] = 400000 + code * 1237;
  const std::pair<char, int32_t> ramp[] = {
      {'#', 473825}, {'M', 709689}, {'@', 864812}, {'H', 615243}, {'X', 568294}, {'$', 473825}, {'%', 757535},
      {'+', 497602}, {'/', 236716}, {'=', 497602}, {';', 236716}, {':', 236716}, {'-', 283708}, {',', 236716},
      {'.', 236716}, {' ', 236716}, {'Q', 662698}, {'S', 568294}, {'A', 568294}, {'k', 426000}, {'n', 473825},
      {'o', 473825}, {'_', 473825}};
  for (const auto& [code, width] : ramp) table.advanceWidth[static_cast<unsigned char>(code)] = width;
  table.advanceWidth[0xA0] = 236716;
  table.maxAdvance = 0;
  for (const int32_t width : table.advanceWidth) table.maxAdvance = std::max(table.maxAdvance, width);
  table.lineHeight = 15;
  table.cellAspect = static_cast<float>(table.maxAdvance / 65536.0 / table.lineHeight);
  return table;
}

}  // namespace textoril
