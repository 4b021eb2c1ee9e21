// The measuring font made to travel with an HTML page: a subset holding only
// the glyphs the page uses, without anything that lets a system change its
// advances (bitmap strikes, device metrics, hinting), compressed as WOFF2.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/status.h"
#include "engine/char_palette.h"

namespace textoril {

// The OS/2 table's fsType: what the font's licence lets a document do with it.
struct EmbeddingPermission {
  uint16_t fsType = 0;
  // False for a restricted-licence font (bit 1 alone among the usage bits),
  // one that may not be subset (bit 8) or one that allows bitmaps only
  // (bit 9): what would travel is the outlines of a subset, which such a
  // font forbids. A font without an OS/2 table allows it.
  bool allowed = true;
};

EmbeddingPermission embeddingPermission(uint16_t fsType);

// The permission of the face `faceIndex` in `file`; empty when the file
// cannot be read as a font.
std::optional<EmbeddingPermission> readEmbeddingPermission(const std::string& file, int faceIndex);

// Tables left out of every subset: bitmap strikes and their scaling, colour
// bitmaps, device advances (hdmx, LTSH, VDMX), the grid-fitting hints and
// their size table (the subset also drops every glyph's instructions), and
// size-dependent tracking and the shaping tables the page switches off
// anyway (kerning, ligatures).
const std::vector<std::string>& tablesLeftOutOfSubsets();

struct FontSubset {
  std::string sfnt;   // the subset as an OpenType file
  std::string woff2;  // the same, compressed
};

// Sets `subset` to the subset of the face holding the glyphs of `codePoints`
// (and .notdef). Not OK, saying why, when the file cannot be read, the
// subsetter fails or the compression fails.
Status makeFontSubset(const std::string& file, int faceIndex, const std::vector<char32_t>& codePoints,
                      FontSubset& subset);

// The Unicode code points a text shows (line ends and code 0 left out),
// ascending, each once: its bytes as Windows-1252, or through `palette`.
std::vector<char32_t> codePointsOf(std::string_view text, const CharPalette* palette = nullptr);

}  // namespace textoril
