/*
 * Turns a finished result text into the bytes of a text file, an HTML page or a PNG. Glyph
 * colours, when asked for, are worked out once up front and handed by pointer to the page writer
 * or the picture painter, where null means one colour. A PNG that cannot be encoded is reported in
 * the status, while a page that cannot embed its font is still written and only gets a notice.
 */
#include "fonttext/result_file.h"

#include <optional>
#include <vector>

#include "fonttext/font_embedding.h"
#include "fonttext/glyph_colours.h"
#include "fonttext/measuring_face.h"
#include "fonttext/png_file.h"
#include "fonttext/text_palette.h"
#include "fonttext/text_picture.h"
#include "fonttext/web_font.h"

#include "common/translation.h"

namespace textoril {

// The requested and the resolved family both go in, and the line height comes from the table, so
// the page keeps the pitch the text was made with.
HtmlTextStyle pageStyleOf(const MeasuringFace& face, const GlyphWidthTable& table) {
  HtmlTextStyle style;
  style.chosenFamily = face.faceName;
  style.resolvedFamily = face.family;
  style.pixelSize = face.pixelSize;
  style.bold = face.bold;
  style.italic = face.italic;
  style.lineHeight = table.lineHeight;
  return style;
}

namespace {

// The page; with look.carryFont it holds the font's subset under a private
// family named first. A subset that cannot be made leaves the page naming
// the font only, and `notice` says why.
std::string pageBytes(const std::string& text, const MeasuringFace& face, const GlyphWidthTable& table,
                      std::string_view title, const PageLook& look, const std::vector<uint16_t>* colours,
                      std::string& notice) {
  const HtmlTextStyle style = pageStyleOf(face, table);
  HtmlPageExtras extras;
  extras.darkBackground = look.darkBackground;
  extras.glyphColours = colours;
  extras.glyphAdvances = &table;
  extras.palette = table.palette.get();
  if (look.carryFont) {
    FontSubset subset;
    const Status made = makeFontSubset(face.file, face.faceIndex, codePointsOf(text, table.palette.get()), subset);
    if (made.ok()) {
      WebFont webFont;
      webFont.family = webFontFamily(face.family, subset.woff2);
      // A view into `subset`, which has to stay alive until fontFaceRule has built its string.
      webFont.woff2 = subset.woff2;
      webFont.bold = style.bold;
      webFont.italic = style.italic;
      extras.headStyle = fontFaceRule(webFont);
      // The same name as in the rule, since the browser finds the embedded font by it.
      extras.embeddedFamily = webFont.family;
    } else {
      notice = substitute(translate("Die Schrift kann nicht in die Seite eingebettet werden: %1"), {made.message()});
    }
  }
  return htmlPage(text, style, title, extras);
}

}  // namespace

ResultFile resultFile(ResultFormat format, const std::string& text, const MeasuringFace& face,
                      const GlyphWidthTable& table, std::string_view title, const PageLook& look) {
  ResultFile file;
  std::vector<uint16_t> colours;
  // A text file has no place for colour, so the work is skipped for it.
  if (format != ResultFormat::text && look.colourGrid != nullptr) {
    colours = glyphColours(text, table, *look.colourGrid, look.darkBackground);
  }
  // Decided by the grid, not by whether the list is empty: an empty text with a grid still takes
  // the RGB path.
  const std::vector<uint16_t>* colourList = look.colourGrid != nullptr ? &colours : nullptr;
  switch (format) {
    case ResultFormat::text:
      // Without a palette the bytes are already Windows-1252 and go out unchanged.
      file.bytes = table.palette ? textAsUtf8(text, table.palette.get()) : text;
      break;
    case ResultFormat::htmlPage:
      file.bytes = pageBytes(text, face, table, title, look, colourList, file.notice);
      break;
    case ResultFormat::png:
      // Grey as the preview unless colour or the background asks for more.
      file.status = colourList == nullptr && !look.darkBackground
                        ? encodeGreyPng(drawTextPicture(text, table, *face.face), file.bytes)
                        : encodeRgbPng(drawColourTextPicture(text, table, *face.face, colourList, look.darkBackground),
                                       file.bytes);
      break;
  }
  return file;
}

}  // namespace textoril
