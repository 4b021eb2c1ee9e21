// The result text as HTML: a styled <pre> that a browser or a rich editor
// lays out in the measuring font at the measured line pitch, and a complete
// UTF-8 page around it.
#pragma once

#include <string>
#include <string_view>

namespace textoril {

struct HtmlTextStyle {
  std::string chosenFamily;    // UTF-8, as the user chose it ("Arial")
  std::string resolvedFamily;  // UTF-8, the face it resolved to ("Liberation Sans"); may be empty
  int pixelSize = 0;           // em height in px
  bool bold = false;
  bool italic = false;
  int lineHeight = 0;  // px between baselines; the block is rows x lineHeight high
};

// The CSS declarations of the <pre>: the chosen family then the resolved one
// (each once, quoted), the pixel size, weight 400 or 700, the slant, the line
// pitch, no wrapping, no margin, no kerning, ligatures or extra spacing.
std::string htmlPreStyle(const HtmlTextStyle& style);

// <pre style="...">TEXT</pre> with the Windows-1252 text as UTF-8, "&", "<",
// ">" and quotes escaped, every "\r\n" turned into "\n". A line break right
// after the start tag is swallowed by HTML parsers, so one is always written
// there: a text that starts with an empty line keeps it. A line break at the
// very end opens no further line box (Chromium lays "a\nb\n" out two lines
// high, "\nab\n\n" three), so a result with "\r\n" after each of its rows is
// exactly rows x lineHeight high.
std::string htmlPreFragment(std::string_view windows1252Text, const HtmlTextStyle& style);

// A whole UTF-8 document holding only the fragment: doctype, charset, the
// title (UTF-8, escaped) and a body without margin.
std::string htmlPage(std::string_view windows1252Text, const HtmlTextStyle& style, std::string_view title);

}  // namespace textoril
