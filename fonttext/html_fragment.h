// The result text as HTML: a styled <pre> that a browser or a rich editor
// lays out in the measuring font at the measured line pitch, and a complete
// UTF-8 page around it.
#pragma once

#include <string>
#include <string_view>
#include <vector>
#include <cstdint>
#include <memory>

#include "engine/engine.h"

namespace textoril {

struct HtmlTextStyle {
  std::string chosenFamily;    // UTF-8, as the user chose it ("Arial")
  std::string resolvedFamily;  // UTF-8, the face it resolved to ("Liberation Sans"); may be empty
  int pixelSize = 0;           // em height in px
  bool bold = false;
  bool italic = false;
  int lineHeight = 0;  // px between baselines; the block is rows x lineHeight high
};

// What a page may add to the text: a style sheet in its head (the carried
// font's @font-face), the private family of that font, a dark background and
// a colour per byte of the text.
struct HtmlPageExtras {
  std::string headStyle;
  // Named first; the text is then laid out at the font's outline advances
  // (text-rendering: geometricPrecision), as the portable table has them.
  std::string embeddedFamily;
  bool darkBackground = false;  // light glyphs on black instead of black on white
  // 0xRGB, four bits a channel, one per byte of the text; entries at line
  // ends are not read. May be null. Used only with the table the text was
  // made with, which places the colours' edges.
  const std::vector<uint16_t>* glyphColours = nullptr;
  const GlyphWidthTable* glyphAdvances = nullptr;
  // What the text's bytes stand for (the table's palette); null: Windows-1252.
  const CharPalette* palette = nullptr;
};

// The CSS declarations of the <pre>: the chosen family then the resolved one
// (each once, quoted), the pixel size, weight 400 or 700, the slant, the line
// pitch, no wrapping, no margin, no kerning, ligatures or extra spacing.
std::string htmlPreStyle(const HtmlTextStyle& style);
// The same with the carried font first and the background.
std::string htmlPreStyle(const HtmlTextStyle& style, const HtmlPageExtras& extras);

// <pre style="...">TEXT</pre> with the Windows-1252 text as UTF-8, "&", "<",
// ">" and quotes escaped, every "\r\n" turned into "\n". A line break right
// after the start tag is swallowed by HTML parsers, so one is always written
// there: a text that starts with an empty line keeps it. A line break at the
// very end opens no further line box (Chromium lays "a\nb\n" out two lines
// high, "\nab\n\n" three), so a result with "\r\n" after each of its rows is
// exactly rows x lineHeight high.
std::string htmlPreFragment(std::string_view windows1252Text, const HtmlTextStyle& style);
// The same with each glyph in its colour: each line's text in a few <span>s
// (colour_boxes.h) whose background, a gradient with a hard stop wherever the
// colour changes, the page's style sheet (htmlPage) clips to the glyphs.
std::string htmlPreFragment(std::string_view windows1252Text, const HtmlTextStyle& style,
                            const HtmlPageExtras& extras);

// A whole UTF-8 document holding only the fragment: doctype, charset, the
// title (UTF-8, escaped) and a body without margin; in its head the extras'
// style sheet and, for a coloured text, the rule that clips the boxes'
// backgrounds to their glyphs.
std::string htmlPage(std::string_view windows1252Text, const HtmlTextStyle& style, std::string_view title);
std::string htmlPage(std::string_view windows1252Text, const HtmlTextStyle& style, std::string_view title,
                     const HtmlPageExtras& extras);

}  // namespace textoril
