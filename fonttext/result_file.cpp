#include "fonttext/result_file.h"

#include "fonttext/measuring_face.h"
#include "fonttext/png_file.h"
#include "fonttext/text_picture.h"

namespace textoril {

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

ResultFile resultFile(ResultFormat format, const std::string& text, const MeasuringFace& face,
                      const GlyphWidthTable& table, std::string_view title) {
  ResultFile file;
  switch (format) {
    case ResultFormat::text:
      file.bytes = text;
      break;
    case ResultFormat::htmlPage:
      file.bytes = htmlPage(text, pageStyleOf(face, table), title);
      break;
    case ResultFormat::png:
      file.bytes = encodeGreyPng(drawTextPicture(text, table, *face.face), file.error);
      if (file.bytes.empty()) return file;
      break;
  }
  file.ok = true;
  return file;
}

}  // namespace textoril
