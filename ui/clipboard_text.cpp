#include "ui/clipboard_text.h"

#include <QByteArray>
#include <QClipboard>
#include <QFont>
#include <QMimeData>

#include "fonttext/font_resolution.h"
#include "fonttext/windows1252.h"
#include "ui/windows1252_text.h"

namespace textoril {

HtmlTextStyle htmlStyleOf(const QFont& font, const std::optional<MeasuringFace>& face, int lineHeight) {
  HtmlTextStyle style;
  // A page names families only: "Nimbus Sans [urw]" is "Nimbus Sans" there,
  // and the resolved family that follows names the very font.
  style.chosenFamily = splitFoundry(font.family().toStdString()).family;
  if (face) style.resolvedFamily = face->family;
  style.pixelSize = face ? face->pixelSize : font.pixelSize();
  // As requested: where the face lacks a bold or italic style, the browser
  // makes one up just as the preview's font does.
  style.bold = font.bold();
  style.italic = font.italic();
  style.lineHeight = lineHeight;
  return style;
}

QMimeData* makeClipboardData(const std::string& windows1252Text, const HtmlTextStyle& style,
                             const CharPalette* palette) {
  auto* data = new QMimeData;
  data->setText(decodeText(windows1252Text, palette));
  if (palette == nullptr) {
    data->setData(QString::fromLatin1(kWindows1252TextMime),
                  QByteArray(windows1252Text.data(), static_cast<qsizetype>(windows1252Text.size())));
  }
  // An empty result is empty in every flavour: no <pre> holding an empty line.
  HtmlPageExtras extras;
  extras.palette = palette;
  data->setHtml(windows1252Text.empty() ? QString()
                                        : QString::fromStdString(htmlPreFragment(windows1252Text, style, extras)));
  return data;
}

void putTextOnClipboard(QClipboard& clipboard, const std::string& windows1252Text, const HtmlTextStyle& style,
                        const CharPalette* palette) {
  clipboard.setMimeData(makeClipboardData(windows1252Text, style, palette));
}

}  // namespace textoril
