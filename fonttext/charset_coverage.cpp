#include "fonttext/charset_coverage.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <vector>

#include "common/translation.h"
#include "engine/ink_ramp_builder.h"
#include "fonttext/measuring_face.h"

namespace textoril {

namespace {

// The standard glyph names of the printable ASCII characters, from 33 on.
constexpr const char* kAsciiGlyphNames[] = {
    "exclam", "quotedbl", "numbersign", "dollar", "percent", "ampersand", "quotesingle", "parenleft",
    "parenright", "asterisk", "plus", "comma", "hyphen", "period", "slash", "zero", "one", "two", "three",
    "four", "five", "six", "seven", "eight", "nine", "colon", "semicolon", "less", "equal", "greater",
    "question", "at", "A", "B", "C", "D", "E", "F", "G", "H", "I", "J", "K", "L", "M", "N", "O", "P", "Q", "R",
    "S", "T", "U", "V", "W", "X", "Y", "Z", "bracketleft", "backslash", "bracketright", "asciicircum",
    "underscore", "grave", "a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l", "m", "n", "o", "p", "q",
    "r", "s", "t", "u", "v", "w", "x", "y", "z", "braceleft", "bar", "braceright", "asciitilde"};
static_assert(std::size(kAsciiGlyphNames) == 126 - 33 + 1);

// Whether a glyph the font maps a character to is that character: a symbol
// or dingbat font maps "A" to a pictogram ("a20", "Alpha") and says so by
// the glyph's name. A glyph without a name, or named by its code point
// ("uni0041", "u0041"), or a variant of the name ("A.alt"), counts as it.
bool namedAs(const std::string& name, char32_t codePoint) {
  if (name.empty() || codePoint < 33 || codePoint > 126) return true;
  const std::string base = name.substr(0, name.find('.'));
  if (base == kAsciiGlyphNames[codePoint - 33]) return true;
  char hex[8];
  std::snprintf(hex, sizeof hex, "%04X", static_cast<unsigned>(codePoint));
  if (base == std::string("uni") + hex || base == std::string("u") + hex) return true;
  // Older fonts: the apostrophe and the hyphen under their older names.
  return (codePoint == '\'' && base == "quoteright") || (codePoint == '-' && base == "minus") ||
         (codePoint == '`' && base == "quoteleft");
}

}  // namespace

CharsetCoverage charsetCoverage(const MeasuringFace& face, Charset charset) {
  CharsetCoverage coverage;
  // The charset's characters are the ramps' and the candidates' (ASCII, so
  // their Windows-1252 codes are their code points).
  const std::vector<int32_t> codes = inkRampCandidates(charset);
  coverage.characters = static_cast<int>(codes.size());
  if (codes.empty()) return coverage;
  const std::vector<FontFace::MappedCharacter> mapped =
      face.face ? face.face->mappedCharacters() : std::vector<FontFace::MappedCharacter>{};
  for (const int32_t code : codes) {
    const auto codePoint = static_cast<char32_t>(code);
    const auto found = std::lower_bound(
        mapped.begin(), mapped.end(), codePoint,
        [](const FontFace::MappedCharacter& character, char32_t wanted) { return character.codePoint < wanted; });
    const bool present = found != mapped.end() && found->codePoint == codePoint && found->glyph != 0 &&
                         namedAs(face.face->glyphName(found->glyph), codePoint);
    if (!present) ++coverage.missing;
  }
  return coverage;
}

std::string missingCharactersNotice(const MeasuringFace& face, Charset charset) {
  const CharsetCoverage coverage = charsetCoverage(face, charset);
  if (coverage.characters == 0 || coverage.missing * 2 <= coverage.characters) return {};
  return substitute(translate("Der Schriftart \u201E%1\u201C fehlen %2 der %3 Zeichen des Zeichensatzes; der Text "
                              "zeigt an ihrer Stelle leere K\u00e4stchen oder nichts."),
                    {face.family.empty() ? face.faceName : face.family, std::to_string(coverage.missing),
                     std::to_string(coverage.characters)});
}

}  // namespace textoril
