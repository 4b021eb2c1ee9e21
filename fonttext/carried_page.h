// A character picture's HTML page that carries its font, as either front end
// writes it: the font's portable table to convert with, and the page with
// the subset of the font holding exactly the text's characters.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/engine.h"
#include "fonttext/html_fragment.h"
#include "fonttext/measuring_face.h"

namespace textoril {

// The table a page that carries `font` is converted with: its portable table
// (portable_table.h) at the face's pixel size and line height. Empty when the
// font's licence forbids embedding, with `refusal` set to the German notice
// to show ("Die Schriftart „…“ erlaubt kein Einbetten; …"), and when the file
// cannot be read (no notice then); the page then names the font only.
std::optional<GlyphWidthTable> carriedFontTable(const MeasuringFace& font, std::string& refusal);

struct CarriedPageOptions {
  bool carryFont = false;        // the text was made with carriedFontTable's table
  bool darkBackground = false;   // light glyphs on black
  const std::vector<uint16_t>* glyphColours = nullptr;  // glyph_colours.h; null: one colour
};

// The whole page. With carryFont it holds the subset of `font` with exactly
// the text's characters under a private family named first; when the subset
// cannot be made the page names the font only and `error` says why.
std::string carriedFontPage(std::string_view windows1252Text, const HtmlTextStyle& style, std::string_view title,
                            const MeasuringFace& font, const CarriedPageOptions& options, std::string& error);

}  // namespace textoril
