// What --html and --png write besides the text: the font carried in the page
// (and the portable table the text is then made with), the glyphs' colours
// and the background.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "cli/command_line.h"
#include "engine/engine.h"
#include "fonttext/measuring_face.h"

namespace textoril {

// The table the run converts with when its pages carry the font: with --html
// and without --no-embed, the font's portable table (fonttext/carried_page.h).
// Empty otherwise, and when the font forbids embedding; `notice` then says so
// (German, one line) and the pages name the font as they always did.
std::optional<GlyphWidthTable> carriedFontTable(const ConvertOptions& options, const MeasuringFace& font,
                                                std::string& notice);

// One picture's page. With `carryFont` the page holds a subset of the font
// with exactly the text's glyphs; when that subset cannot be made, the page
// names the font only and `error` says why. `glyphColours` may be null.
std::string htmlOutputPage(const ConvertOptions& options, const MeasuringFace& font, const GlyphWidthTable& table,
                           const std::string& text, const std::string& title, bool carryFont,
                           const std::vector<uint16_t>* glyphColours, std::string& error);

// The PNG file's bytes: grey as the preview, or in colour with --color or
// --background black. Empty, with `error` set, when it cannot be encoded.
std::string pngOutput(const ConvertOptions& options, const GlyphWidthTable& table, const FontFace& face,
                      const std::string& text, const std::vector<uint16_t>* glyphColours, std::string& error);

}  // namespace textoril
