#include "fonttext/html_fragment.h"

#include <array>
#include <cstdio>

#include "fonttext/windows1252.h"

namespace textoril {

namespace {

// Text content and attribute values alike: the five characters that could
// end a value or start markup.
void appendHtmlEscaped(std::string& out, std::string_view utf8) {
  for (char c : utf8) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out.push_back(c);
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
  const std::vector<uint16_t>* glyphColours = extras.glyphColours;
  std::string out = "<pre style=\"";
  appendHtmlEscaped(out, htmlPreStyle(style, extras));
  // The parser drops one line feed right after <pre>; this is that one.
  out += "\">\n";
  out.reserve(out.size() + windows1252Text.size() + windows1252Text.size() / 8 + 8);
  int openColour = -1;  // the colour of the open <span>, -1 for none
  for (size_t i = 0; i < windows1252Text.size(); ++i) {
    const auto code = static_cast<unsigned char>(windows1252Text[i]);
    if (code == '\r' && i + 1 < windows1252Text.size() && windows1252Text[i + 1] == '\n') continue;
    const bool shows = code != ' ' && code != 0xA0 && code != '\r' && code != '\n';
    if (glyphColours != nullptr && shows && i < glyphColours->size() &&
        ((*glyphColours)[i] & 0xFFF) != openColour) {
      if (openColour >= 0) out += "</span>";
      openColour = (*glyphColours)[i] & 0xFFF;
      char colour[32];
      std::snprintf(colour, sizeof colour, "<span style=\"color:#%03x\">", static_cast<unsigned>(openColour));
      out += colour;
    }
    switch (code) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += windows1252ToUtf8(std::string_view(windows1252Text).substr(i, 1));
    }
  }
  if (openColour >= 0) out += "</span>";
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
  if (!extras.headStyle.empty()) out += "<style>\n" + extras.headStyle + "\n</style>\n";
  out += extras.darkBackground ? "</head>\n<body style=\"margin: 0; background: #000\">\n"
                              : "</head>\n<body style=\"margin: 0\">\n";
  out += htmlPreFragment(windows1252Text, style, extras);
  out += "\n</body>\n</html>\n";
  return out;
}

}  // namespace textoril
