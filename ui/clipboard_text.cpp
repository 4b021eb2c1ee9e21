#include "ui/clipboard_text.h"

#include <QByteArray>
#include <QClipboard>
#include <QFont>
#include <QMimeData>

#include "ui/windows1252_text.h"

namespace textoril {

HtmlTextStyle htmlStyleOf(const QFont& font, const std::optional<MeasuringFace>& face, int lineHeight) {
  HtmlTextStyle style;
  style.chosenFamily = font.family().toStdString();
  if (face) style.resolvedFamily = face->family;
  style.pixelSize = face ? face->pixelSize : font.pixelSize();
  // As requested: where the face lacks a bold or italic style, the browser
  // makes one up just as the preview's font does.
  style.bold = font.bold();
  style.italic = font.italic();
  style.lineHeight = lineHeight;
  return style;
}

QMimeData* makeClipboardData(const std::string& windows1252Text, const HtmlTextStyle& style) {
  auto* data = new QMimeData;
  data->setText(decodeWindows1252(windows1252Text));
  data->setData(QString::fromLatin1(kWindows1252TextMime),
                QByteArray(windows1252Text.data(), static_cast<qsizetype>(windows1252Text.size())));
  data->setHtml(QString::fromStdString(htmlPreFragment(windows1252Text, style)));
  return data;
}

void putTextOnClipboard(QClipboard& clipboard, const std::string& windows1252Text, const HtmlTextStyle& style) {
  clipboard.setMimeData(makeClipboardData(windows1252Text, style));
}

}  // namespace textoril
