/*
 * Gives a page its own font in two steps: first the portable width table that the text is
 * converted with, then, once the text exists, the page around it with a subset cut to that text.
 */
#include "fonttext/carried_page.h"

#include "fonttext/font_embedding.h"
#include "fonttext/portable_table.h"
#include "fonttext/web_font.h"

namespace textoril {

std::optional<GlyphWidthTable> carriedFontTable(const MeasuringFace& font, std::string& refusal) {
  // An unreadable file leaves `refusal` untouched, so a caller can tell it from a licence that
  // forbids embedding.
  const std::optional<EmbeddingPermission> permission = readEmbeddingPermission(font.file, font.faceIndex);
  if (!permission) return std::nullopt;
  if (!permission->allowed) {
    refusal = "Die Schriftart \u201E" + font.family +
              "\u201C erlaubt kein Einbetten; die Seite nennt sie nur und sieht ohne sie anders aus.";
    return std::nullopt;
  }
  return portableGlyphWidthTable(font.file, font.faceIndex, font.pixelSize, font.table.lineHeight);
}

std::string carriedFontPage(std::string_view windows1252Text, const HtmlTextStyle& style, std::string_view title,
                            const MeasuringFace& font, const CarriedPageOptions& options, std::string& error) {
  HtmlPageExtras extras;
  extras.darkBackground = options.darkBackground;
  extras.glyphColours = options.glyphColours;
  if (options.carryFont) {
    const std::optional<FontSubset> subset =
        makeFontSubset(font.file, font.faceIndex, codePointsOf(windows1252Text), error);
    // Without a subset the extras keep only background and colours, and the page is still written.
    if (subset) {
      WebFont webFont;
      // The name is derived from the subset's bytes, so the subset must exist first.
      webFont.family = webFontFamily(font.family, subset->woff2);
      webFont.woff2 = subset->woff2;
      webFont.bold = style.bold;
      webFont.italic = style.italic;
      extras.headStyle = fontFaceRule(webFont);
      extras.embeddedFamily = webFont.family;
    }
  }
  return htmlPage(windows1252Text, style, title, extras);
}

}  // namespace textoril
