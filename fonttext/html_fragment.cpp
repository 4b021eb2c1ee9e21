#include "fonttext/html_fragment.h"

#include <cstdio>

#include "fonttext/colour_boxes.h"
#include "fonttext/text_palette.h"
#include "fonttext/windows1252.h"

namespace textoril {

namespace {

// Text content and attribute values alike: the five characters that could
// end a value or start markup, as entities; null for every other character.
const char* htmlEntity(char c) {
  switch (c) {
    case '&': return "&amp;";
    case '<': return "&lt;";
    case '>': return "&gt;";
    case '"': return "&quot;";
    case '\'': return "&#39;";
    default: return nullptr;
  }
}

void appendHtmlEscaped(std::string& out, std::string_view utf8) {
  for (char c : utf8) {
    if (const char* entity = htmlEntity(c)) {
      out += entity;
    } else {
      out.push_back(c);
    }
  }
}

// A CSS string in single quotes. Backslash and quote are escaped; control
// characters and line breaks, which may not stand in a CSS string, as hex
// escapes ending in a space so a following hex digit is not taken along.
std::string cssString(std::string_view utf8) {
  std::string out = "'";
  for (char c : utf8) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '\\' || c == '\'') {
      out.push_back('\\');
      out.push_back(c);
    } else if (byte < 0x20 || byte == 0x7F) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\%X ", static_cast<unsigned>(byte));
      out += escape;
    } else {
      out.push_back(c);
    }
  }
  out.push_back('\'');
  return out;
}

// The text as UTF-8 content of a <pre>: markup characters escaped,
// "\r\n" as "\n"; each byte read through the palette (null: Windows-1252).
void appendTextAsHtml(std::string& out, std::string_view text, const CharPalette* palette) {
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    const char32_t character = characterOf(palette, static_cast<uint8_t>(c));
    if (character == 0) continue;
    if (const char* entity = character < 0x80 ? htmlEntity(static_cast<char>(character)) : nullptr) {
      out += entity;
    } else {
      appendUtf8(out, character);
    }
  }
}

bool coloured(std::string_view windows1252Text, const HtmlPageExtras& extras) {
  return extras.glyphColours != nullptr && extras.glyphAdvances != nullptr &&
         extras.glyphColours->size() >= windows1252Text.size();
}

// Coloured boxes show their background through their glyphs only. Their
// background reaches 1 em above and below the line (vertical padding moves no
// line), so accents and tails past the font's ascent and descent keep their
// colour. A browser that cannot clip a background to text shows the glyphs in
// the page's colour on the boxes' colours instead of nothing.
constexpr std::string_view kColourBoxRule =
    "@supports (-webkit-background-clip: text) or (background-clip: text) {\n"
    "  pre span { -webkit-background-clip: text; background-clip: text; color: transparent; padding: 1em 0; }\n"
    "}";

}  // namespace

std::string htmlPreStyle(const HtmlTextStyle& style) { return htmlPreStyle(style, HtmlPageExtras{}); }

std::string htmlPreStyle(const HtmlTextStyle& style, const HtmlPageExtras& extras) {
  std::string families = cssString(style.chosenFamily);
  if (!extras.embeddedFamily.empty()) families = cssString(extras.embeddedFamily) + ", " + families;
  if (!style.resolvedFamily.empty() && style.resolvedFamily != style.chosenFamily) {
    families += ", " + cssString(style.resolvedFamily);
  }
  std::string css;
  css += "font-family: " + families + "; ";
  css += "font-size: " + std::to_string(style.pixelSize) + "px; ";
  css += style.bold ? "font-weight: 700; " : "font-weight: 400; ";
  css += style.italic ? "font-style: italic; " : "font-style: normal; ";
  css += "line-height: " + std::to_string(style.lineHeight) + "px; ";
  css += "white-space: pre; margin: 0; padding: 0; ";
  css += "font-kerning: none; font-variant-ligatures: none; font-feature-settings: 'kern' 0, 'liga' 0; ";
  css += "letter-spacing: 0; word-spacing: 0;";
  // Keeps a browser that would hint the carried font at whole pixels on its outline advances.
  if (!extras.embeddedFamily.empty()) css += " text-rendering: geometricPrecision;";
  if (extras.darkBackground) css += " color: #fff; background: #000;";
  return css;
}

std::string htmlPreFragment(std::string_view windows1252Text, const HtmlTextStyle& style) {
  return htmlPreFragment(windows1252Text, style, HtmlPageExtras{});
}

std::string htmlPreFragment(std::string_view windows1252Text, const HtmlTextStyle& style,
                            const HtmlPageExtras& extras) {
  std::string out = "<pre style=\"";
  appendHtmlEscaped(out, htmlPreStyle(style, extras));
  // The parser drops one line feed right after <pre>; this is that one.
  out += "\">\n";
  out.reserve(out.size() + windows1252Text.size() + windows1252Text.size() / 8 + 8);
  if (!coloured(windows1252Text, extras)) {
    appendTextAsHtml(out, windows1252Text, extras.palette);
    out += "</pre>";
    return out;
  }
  for (size_t start = 0; start < windows1252Text.size();) {
    size_t end = windows1252Text.find('\n', start);
    const bool lineEnd = end != std::string_view::npos;
    if (!lineEnd) end = windows1252Text.size();
    size_t last = end;
    if (lineEnd && last > start && windows1252Text[last - 1] == '\r') --last;
    const std::string_view line = windows1252Text.substr(start, last - start);
    for (const ColourBox& box : colourBoxes(line, extras.glyphColours->data() + start, *extras.glyphAdvances)) {
      const std::string_view bytes = line.substr(box.begin, box.end - box.begin);
      if (box.gradient.empty()) {
        appendTextAsHtml(out, bytes, extras.palette);
        continue;
      }
      out += "<span style=\"background-image:" + box.gradient + "\">";
      appendTextAsHtml(out, bytes, extras.palette);
      out += "</span>";
    }
    if (lineEnd) out += '\n';
    start = end + 1;
  }
  out += "</pre>";
  return out;
}

std::string htmlPage(std::string_view windows1252Text, const HtmlTextStyle& style, std::string_view title) {
  return htmlPage(windows1252Text, style, title, HtmlPageExtras{});
}

std::string htmlPage(std::string_view windows1252Text, const HtmlTextStyle& style, std::string_view title,
                     const HtmlPageExtras& extras) {
  std::string out =
      "<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n<title>";
  appendHtmlEscaped(out, title);
  out += "</title>\n";
  std::string headStyle = extras.headStyle;
  if (coloured(windows1252Text, extras)) {
    if (!headStyle.empty()) headStyle += "\n";
    headStyle += kColourBoxRule;
  }
  if (!headStyle.empty()) out += "<style>\n" + headStyle + "\n</style>\n";
  out += extras.darkBackground ? "</head>\n<body style=\"margin: 0; background: #000\">\n"
                              : "</head>\n<body style=\"margin: 0\">\n";
  out += htmlPreFragment(windows1252Text, style, extras);
  out += "\n</body>\n</html>\n";
  return out;
}

}  // namespace textoril
