/*
 * Maps the command-line options onto the font, page and PNG helpers and hands back finished bytes
 * in memory, keeping no state between calls.
 */
#include "cli/page_output.h"

#include "cli/png_file.h"
#include "fonttext/carried_page.h"
#include "fonttext/html_fragment.h"
#include "fonttext/text_picture.h"

namespace textoril {

std::optional<GlyphWidthTable> carriedFontTable(const ConvertOptions& options, const MeasuringFace& font,
                                                std::string& notice) {
  // Returns before the font is looked at, so `notice` stays untouched: an empty result with no new
  // notice means the options did not ask for embedding.
  if (!options.html || !options.embedFont) return std::nullopt;
  // The two-argument overload, not a recursive call.
  return carriedFontTable(font, notice);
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
  // Taken from the table, unlike family and pixel size, which come from `font`, so the caller's
  // choice of table sets the page's line spacing.
  style.lineHeight = table.lineHeight;
  CarriedPageOptions page;
  page.carryFont = carryFont;
  page.darkBackground = options.darkBackground;
  page.glyphColours = glyphColours;
  return carriedFontPage(text, style, title, font, page, error);
}

std::string pngOutput(const ConvertOptions& options, const GlyphWidthTable& table, const FontFace& face,
                      const std::string& text, const std::vector<uint16_t>* glyphColours, std::string& error) {
  // Grey needs both options off; `glyphColours` is ignored here even when it is not null.
  if (!options.color && !options.darkBackground) return encodeGreyPng(drawTextPicture(text, table, face), error);
  return encodeRgbPng(drawColourTextPicture(text, table, face, glyphColours, options.darkBackground), error);
}

}  // namespace textoril
