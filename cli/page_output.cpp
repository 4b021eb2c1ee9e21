#include "cli/page_output.h"

#include "cli/png_file.h"
#include "fonttext/font_embedding.h"
#include "fonttext/html_fragment.h"
#include "fonttext/portable_table.h"
#include "fonttext/text_picture.h"
#include "fonttext/web_font.h"

namespace textoril {

std::optional<GlyphWidthTable> carriedFontTable(const ConvertOptions& options, const MeasuringFace& font,
                                                std::string& notice) {
  if (!options.html || !options.embedFont) return std::nullopt;
  const std::optional<EmbeddingPermission> permission = readEmbeddingPermission(font.file, font.faceIndex);
  if (!permission) return std::nullopt;
  if (!permission->allowed) {
    notice = "Die Schriftart \u201E" + font.family +
             "\u201C erlaubt kein Einbetten; die Seite nennt sie nur und sieht ohne sie anders aus.";
    return std::nullopt;
  }
  return portableGlyphWidthTable(font.file, font.faceIndex, font.pixelSize, font.table.lineHeight);
}

std::string htmlOutputPage(const ConvertOptions& options, const MeasuringFace& font, const GlyphWidthTable& table,
                           const std::string& text, const std::string& title, bool carryFont,
                           const std::vector<uint16_t>* glyphColours, std::string& error) {
  HtmlTextStyle style;
  style.chosenFamily = options.faceName;
  style.resolvedFamily = font.family;
  style.pixelSize = font.pixelSize;
  style.bold = options.bold;
  style.italic = options.italic;
  style.lineHeight = table.lineHeight;
  HtmlPageExtras extras;
  extras.darkBackground = options.darkBackground;
  extras.glyphColours = glyphColours;
  if (carryFont) {
    const std::optional<FontSubset> subset = makeFontSubset(font.file, font.faceIndex, codePointsOf(text), error);
    if (subset) {
      WebFont webFont;
      webFont.family = webFontFamily(font.family, subset->woff2);
      webFont.woff2 = subset->woff2;
      webFont.bold = options.bold;
      webFont.italic = options.italic;
      extras.headStyle = fontFaceRule(webFont);
      extras.embeddedFamily = webFont.family;
    }
  }
  return htmlPage(text, style, title, extras);
}

std::string pngOutput(const ConvertOptions& options, const GlyphWidthTable& table, const FontFace& face,
                      const std::string& text, const std::vector<uint16_t>* glyphColours, std::string& error) {
  if (!options.color && !options.darkBackground) return encodeGreyPng(drawTextPicture(text, table, face), error);
  return encodeRgbPng(drawColourTextPicture(text, table, face, glyphColours, options.darkBackground), error);
}

}  // namespace textoril
