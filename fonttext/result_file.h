// The files a result is saved as, made the same way by the window's save and
// the batch tool: the 8-bit text, an HTML page, or the text drawn as a PNG.
// No widgets and no Qt.
#pragma once

#include <string>
#include <string_view>

#include "engine/engine.h"
#include "fonttext/html_fragment.h"

namespace textoril {

struct MeasuringFace;

// The kinds of file, in the order the window's save dialog offers them.
enum class ResultFormat {
  text,      // Windows-1252, "\r\n" after every line: the bytes as copied
  htmlPage,  // a complete UTF-8 page in the measured font (--html)
  png,       // black on white as the preview draws it (--png)
};

// The page's font, size and line pitch: the face as requested (its family as
// fallback when fontconfig stood in with another), `table`'s line height.
HtmlTextStyle pageStyleOf(const MeasuringFace& face, const GlyphWidthTable& table);

struct ResultFile {
  bool ok = false;
  std::string bytes;
  std::string error;  // why not, when !ok
};

// The bytes of the file for `text`, made with `table` (the one the text was
// made with) and drawn with `face`; `title` names the page (the picture's
// file name). May throw std::bad_alloc.
ResultFile resultFile(ResultFormat format, const std::string& text, const MeasuringFace& face,
                      const GlyphWidthTable& table, std::string_view title);

}  // namespace textoril
