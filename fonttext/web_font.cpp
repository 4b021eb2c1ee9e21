/*
 * Builds the CSS with which a page brings its own font: a family name that ends in a hash of the
 * font's bytes, and a rule that holds those bytes as base64. Make the name first and store it in
 * the WebFont, because the rule sets the family between quotes as it stands and relies on the
 * name's filter to keep quotes out.
 */
#include "fonttext/web_font.h"

#include <cstdint>
#include <cstdio>

namespace textoril {

std::string base64(std::string_view bytes) {
  static constexpr char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  // Every group of three bytes, even a partial one, becomes four digits: 4 bytes need 8.
  out.reserve((bytes.size() + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const uint32_t group = static_cast<uint32_t>(static_cast<uint8_t>(bytes[i])) << 16 |
                           static_cast<uint32_t>(static_cast<uint8_t>(bytes[i + 1])) << 8 |
                           static_cast<uint8_t>(bytes[i + 2]);
    out += kDigits[group >> 18];
    out += kDigits[(group >> 12) & 63];
    out += kDigits[(group >> 6) & 63];
    out += kDigits[group & 63];
  }
  const size_t rest = bytes.size() - i;
  if (rest > 0) {
    // The missing bytes count as zero bits and "=" fills the group: a lone "M" becomes "TQ==".
    uint32_t group = static_cast<uint32_t>(static_cast<uint8_t>(bytes[i])) << 16;
    if (rest == 2) group |= static_cast<uint32_t>(static_cast<uint8_t>(bytes[i + 1])) << 8;
    out += kDigits[group >> 18];
    out += kDigits[(group >> 12) & 63];
    out += rest == 2 ? kDigits[(group >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

std::string webFontFamily(std::string_view realFamily, std::string_view woff2) {
  uint64_t hash = 14695981039346656037ull;  // FNV-1a
  for (const char byte : woff2) {
    // Without the cast, a signed char would spread its sign over the upper bits and change the
    // hash.
    hash ^= static_cast<uint8_t>(byte);
    hash *= 1099511628211ull;
  }
  // Sixteen digits, zero-padded, and the terminator fit.
  char digits[20];
  std::snprintf(digits, sizeof digits, "%016llx", static_cast<unsigned long long>(hash));
  // Only letters, digits and blanks: the name stands in CSS strings and attributes.
  std::string name = "Textoril ";
  for (const char c : realFamily) {
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == ' ';
    if (plain) name.push_back(c);
  }
  return name + " " + digits;
}

std::string fontFaceRule(const WebFont& font) {
  std::string rule = "@font-face { font-family: '" + font.family + "'; src: url(data:font/woff2;base64,";
  rule += base64(font.woff2);
  rule += ") format('woff2'); ";
  rule += font.bold ? "font-weight: 700; " : "font-weight: 400; ";
  rule += font.italic ? "font-style: italic; " : "font-style: normal; ";
  // Text is laid out only once the font is there, never first in a fallback.
  rule += "font-display: block; }";
  return rule;
}

}  // namespace textoril
