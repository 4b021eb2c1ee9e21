// The files a result is saved as, made the same way by the window's save and
// the batch tool: the 8-bit text, an HTML page, or the text drawn as a PNG.
// No widgets and no Qt.
#pragma once

#include <string>
#include <string_view>

#include "common/status.h"
#include "engine/engine.h"
#include "fonttext/html_fragment.h"

namespace textoril {

struct MeasuringFace;

// The kinds of file, in the order the window's save dialog offers them.
enum class ResultFormat {
  text,      // Windows-1252 (UTF-8 in the font's repertoire), "\r\n" after every line: the bytes as copied
  htmlPage,  // a complete UTF-8 page in the measured font (--html)
  png,       // black on white as the preview draws it, or as PageLook says (--png)
};

// How the page and the PNG look beyond the text (the text file ignores it).
struct PageLook {
  // The text was made with the font's portable table (GlyphRecipe::fontCarried):
  // the page carries a subset of the font with exactly the text's characters.
  bool carryFont = false;
  // Light glyphs on black (the text was made with its tones turned round).
  bool darkBackground = false;
  // With colour: the grid the text was made from (as the run read it, turned
  // round on a dark background); each glyph takes the mean colour of the
  // part it stands on (glyph_colours.h). Null: one colour.
  const PixelGrid* colourGrid = nullptr;
};

// The page's font, size and line pitch: the face as requested (its family as
// fallback when fontconfig stood in with another), `table`'s line height.
HtmlTextStyle pageStyleOf(const MeasuringFace& face, const GlyphWidthTable& table);

struct ResultFile {
  Status status;  // why there are no bytes, when not OK
  std::string bytes;
  std::string notice;  // German, one line: the page could not carry its font and names it only
};

// The bytes of the file for `text`, made with `table` (the one the text was
// made with) and drawn with `face`; `title` names the page (the picture's
// file name). May throw std::bad_alloc.
ResultFile resultFile(ResultFormat format, const std::string& text, const MeasuringFace& face,
                      const GlyphWidthTable& table, std::string_view title, const PageLook& look = {});

}  // namespace textoril
