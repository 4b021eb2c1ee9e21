// Test fonts made from a free font's file: the same bytes with one OS/2
// field changed, so a test can have a font whose licence forbids embedding.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace textoril::test {

// The font file's bytes with the OS/2 table's fsType set; empty when the file
// has no OS/2 table. The table's checksum is left as it was: no font reader
// on the way checks it.
inline std::optional<std::string> withFsType(std::string font, uint16_t fsType) {
  const auto u16 = [&](size_t at) {
    return static_cast<uint32_t>(static_cast<uint8_t>(font[at]) << 8 | static_cast<uint8_t>(font[at + 1]));
  };
  const auto u32 = [&](size_t at) { return u16(at) << 16 | u16(at + 2); };
  if (font.size() < 12) return std::nullopt;
  const uint32_t tables = u16(4);
  for (uint32_t i = 0; i < tables; ++i) {
    const size_t record = 12 + 16 * static_cast<size_t>(i);
    if (record + 16 > font.size()) return std::nullopt;
    if (font.compare(record, 4, "OS/2") != 0) continue;
    const size_t at = u32(record + 8) + 8;
    if (at + 2 > font.size()) return std::nullopt;
    font[at] = static_cast<char>(fsType >> 8);
    font[at + 1] = static_cast<char>(fsType & 0xFF);
    return font;
  }
  return std::nullopt;
}

}  // namespace textoril::test
